// SPDX-License-Identifier: Apache-2.0
#include "Sandbox.h"

#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <stdint.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "Policies.h"
#include "StatTrap.h"

namespace quendra_tool {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizerRuntime = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
        __has_feature(undefined_behavior_sanitizer)
constexpr bool kSanitizerRuntime = true;
#else
constexpr bool kSanitizerRuntime = false;
#endif
#else
constexpr bool kSanitizerRuntime = false;
#endif

struct SeccompContext {
    explicit SeccompContext(uint32_t action) : context(seccomp_init(action)) {}
    ~SeccompContext() {
        if (context != nullptr) seccomp_release(context);
    }
    scmp_filter_ctx context;
};

uint32_t actionOf(const Rule& rule) {
    switch (rule.action) {
        case Action::kAllow:
            return SCMP_ACT_ALLOW;
        case Action::kKill:
            return SCMP_ACT_KILL_PROCESS;
        case Action::kTrap:
            return SCMP_ACT_TRAP;
        case Action::kFail:
            break;
    }
    return SCMP_ACT_ERRNO(static_cast<uint32_t>(rule.error.value));
}

// What the process holds as |held|: the values an argument held to it may take.
std::vector<scmp_datum_t> heldValues(Held held, const Granted& granted) {
    std::vector<scmp_datum_t> values;
    auto add = [&values](long value) { values.push_back(static_cast<scmp_datum_t>(value)); };
    switch (held) {
        case Held::kWrites:
            for (int fd : granted.writes) add(fd);
            break;
        case Held::kSockets:
            for (int fd : granted.sockets) add(fd);
            break;
        case Held::kReserved:
            if (granted.reserved >= 0) add(granted.reserved);
            break;
        case Held::kSelf:
            add(getpid());
            break;
        case Held::kPeer:
            if (granted.peer > 0) add(granted.peer);
            break;
    }
    return values;
}

// The least number above every descriptor |granted| names, and above the standard ones.
scmp_datum_t aboveHeld(const Granted& granted) {
    int highest = STDERR_FILENO;
    for (const std::vector<int>* fds : {&granted.writes, &granted.sockets}) {
        for (int fd : *fds) highest = std::max(highest, fd);
    }
    highest = std::max(highest, granted.reserved);
    return static_cast<scmp_datum_t>(highest) + 1;
}

// The comparisons one check allows: one of them must hold.
std::vector<scmp_arg_cmp> choicesOf(const ArgCheck& check, const Granted& granted) {
    std::vector<scmp_arg_cmp> choices;
    switch (check.kind) {
        case ArgCheck::kOneOf:
            for (const Named& value : check.values) {
                choices.push_back({check.index, SCMP_CMP_EQ, value.value, 0});
            }
            break;
        case ArgCheck::kMasked:
            choices.push_back({check.index, SCMP_CMP_MASKED_EQ,
                               check.with.value | check.without.value, check.with.value});
            break;
        case ArgCheck::kHeld:
            for (scmp_datum_t value : heldValues(check.held, granted)) {
                choices.push_back({check.index, SCMP_CMP_EQ, value, 0});
            }
            break;
        case ArgCheck::kAbove:
            choices.push_back({check.index, SCMP_CMP_GE, aboveHeld(granted), 0});
            break;
    }
    return choices;
}

// A rule's comparisons as libseccomp takes them: each of its own rules holds all of a rule's
// checks, one choice of each, and there is one for every choice (none where a check allows
// nothing: a process that holds no folder names nothing in one).
std::vector<std::vector<scmp_arg_cmp>> comparisonsOf(const Rule& rule, const Granted& granted) {
    std::vector<std::vector<scmp_arg_cmp>> all = {{}};
    for (const ArgCheck& check : rule.checks) {
        std::vector<std::vector<scmp_arg_cmp>> more;
        for (const scmp_arg_cmp& choice : choicesOf(check, granted)) {
            for (std::vector<scmp_arg_cmp> comparisons : all) {
                comparisons.push_back(choice);
                more.push_back(std::move(comparisons));
            }
        }
        all = std::move(more);
    }
    return all;
}

// Adds |rule| for each of its calls, passing over where |skipSanitizers| the calls @sanitizer
// takes over, and the calls this architecture does not have.
int addRule(scmp_filter_ctx filter, const Rule& rule, const Granted& granted, bool skipSanitizers) {
    const std::vector<std::vector<scmp_arg_cmp>> comparisons = comparisonsOf(rule, granted);
    for (const Call& call : rule.calls) {
        if (skipSanitizers && sanitizerTakesOver(call.number)) continue;
        for (const std::vector<scmp_arg_cmp>& args : comparisons) {
            int result = seccomp_rule_add_array(filter, actionOf(rule), call.number,
                                                static_cast<unsigned>(args.size()),
                                                args.empty() ? nullptr : args.data());
            if (result == -EDOM || result == -EINVAL) result = 0;  // not on this architecture
            if (result != 0) return result;
        }
    }
    return 0;
}

// The policy's allowlist, as the filter of every thread. What it does not list fails with EPERM.
bool installFilter(const Policy& policy, const Granted& granted, std::string* problem) {
    SeccompContext filter(SCMP_ACT_ERRNO(EPERM));
    if (filter.context == nullptr) {
        *problem = "libseccomp could not start a filter";
        return false;
    }
    // Every thread that exists now gets the filter too, and a thread that cannot is a failure.
    int result = seccomp_attr_set(filter.context, SCMP_FLTATR_CTL_TSYNC, 1);
    if (result == 0) result = seccomp_attr_set(filter.context, SCMP_FLTATR_CTL_NNP, 1);
    // A call through another architecture's entry (x86-64's int 0x80) can only be an attack: the
    // whole process ends, not the thread alone, which would leave the others waiting for it.
    if (result == 0) {
        result = seccomp_attr_set(filter.context, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
    }
    bool traps = false;
    for (const SyscallSetInfo* set : resolvedSets(policy.sets)) {
        for (const Rule& rule : set->rules) {
            if (result == 0) result = addRule(filter.context, rule, granted, kSanitizerRuntime);
            traps = traps || rule.action == Action::kTrap;
        }
    }
    // The calls the process answers itself are answered from before the filter holds.
    if (result == 0 && traps && !answerTrappedCalls()) result = -errno;
    if (kSanitizerRuntime) {
        for (const Rule& rule : syscallSet(SyscallSet::kSanitizer).rules) {
            if (result == 0) result = addRule(filter.context, rule, granted, false);
        }
    }
    if (result == 0) result = seccomp_load(filter.context);
    if (result != 0) {
        *problem = std::string("the kernel took no system-call filter (") + strerror(-result) + ")";
        return false;
    }
    return true;
}

// Landlock's rights, by the ABI that brought them. The kernel's header names the first ones;
// the later ones, which it may not name yet, have the values the kernel gives them.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif
#ifndef LANDLOCK_ACCESS_NET_BIND_TCP
#define LANDLOCK_ACCESS_NET_BIND_TCP (1ULL << 0)
#define LANDLOCK_ACCESS_NET_CONNECT_TCP (1ULL << 1)
#endif
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#define LANDLOCK_SCOPE_SIGNAL (1ULL << 1)
#endif

constexpr uint64_t kReadRights = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr uint64_t kWriteRights = LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                                  LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE |
                                  kReadRights;

uint64_t fileRights(int abi) {
    uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // ABI 1: EXECUTE to MAKE_SYM
    if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
    if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
    if (abi >= 5) rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
    return rights;
}

// The ruleset's attributes as later kernels take them: the header's first field, then the ones
// ABI 4 and 6 added. The size passed says how many of them the kernel reads.
struct RulesetAttributes {
    uint64_t handledFiles;
    uint64_t handledNetwork;  // ABI 4
    uint64_t scoped;          // ABI 6
};

bool addBeneath(int ruleset, int fd, uint64_t rights) {
    struct landlock_path_beneath_attr beneath = {};
    beneath.allowed_access = rights;
    beneath.parent_fd = fd;
    return syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
}

// What a ruleset for |files| handles on a kernel of Landlock |abi|: the rights it restricts,
// and the attributes' size the kernel is to read, which says how many of them it knows.
size_t handledRights(const FileRules& files, long abi, RulesetAttributes* attributes) {
    attributes->handledFiles = fileRights(static_cast<int>(abi));
    // A process that reads for another may read anywhere (FileRules says why it may truncate
    // too). A sanitizer's runtime reads the binary and /proc, and runs its symbolizer.
    if (files.readAnywhere || kSanitizerRuntime) attributes->handledFiles &= ~kReadRights;
    if (files.readAnywhere) attributes->handledFiles &= ~LANDLOCK_ACCESS_FS_TRUNCATE;
    if (kSanitizerRuntime) attributes->handledFiles &= ~LANDLOCK_ACCESS_FS_EXECUTE;
    size_t size = sizeof(uint64_t);
    if (abi >= 4) {
        attributes->handledNetwork = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
        size = 2 * sizeof(uint64_t);
    }
    if (abi >= 6) {
        // No abstract sockets out of the sandbox, and where the policy says, no signals.
        attributes->scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET;
        if (files.signalsScoped) attributes->scoped |= LANDLOCK_SCOPE_SIGNAL;
        size = sizeof(*attributes);
    }
    return size;
}

// The folders |files| grants rights beneath, as rules of |ruleset|: the output's folder, or the
// folders named by path. Says why where the kernel refuses one.
std::optional<std::string> addFolderRules(int ruleset, const FileRules& files,
                                          const Granted& granted, uint64_t handled) {
    if (files.beneath != FileRules::kWritingInFolders) return std::nullopt;
    for (const std::string& path : granted.writableFolders) {
        android::base::unique_fd fd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (fd < 0 || !addBeneath(ruleset, fd, kWriteRights & handled)) {
            return "Landlock refused a rule for " + path + " (" + strerror(errno) + ")";
        }
    }
    return std::nullopt;
}

bool restrictFiles(const FileRules& files, const Granted& granted, SandboxReport* report) {
    const long abi =
            syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi <= 0) {
        report->landlockProblem = std::string("the kernel has no Landlock (") + strerror(errno) +
                                  "), so files are not restricted";
        return false;
    }
    report->landlockAbi = static_cast<int>(abi);
    RulesetAttributes attributes = {};
    const size_t size = handledRights(files, abi, &attributes);
    android::base::unique_fd ruleset(
            static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, size, 0)));
    if (ruleset < 0) {
        report->landlockProblem = std::string("Landlock took no ruleset (") + strerror(errno) + ")";
        return false;
    }
    if (std::optional<std::string> refused =
                addFolderRules(ruleset, files, granted, attributes.handledFiles)) {
        report->landlockProblem = *refused;
        return false;
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) {
        report->landlockProblem =
                std::string("Landlock could not restrict the process (") + strerror(errno) + ")";
        return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> SandboxReport::problems() const {
    std::vector<std::string> lines;
    if (!filtered) lines.push_back(filterProblem);
    if (!restricted) lines.push_back(landlockProblem);
    return lines;
}

SandboxReport enterSandbox(const Policy& policy, const Granted& granted) {
    SandboxReport report;
    report.restricted = restrictFiles(policy.files, granted, &report);
    report.filtered = installFilter(policy, granted, &report.filterProblem);
    return report;
}

SandboxReport enterSandbox(ProcessPolicy policy, const Granted& granted) {
    return enterSandbox(policyOf(policy), granted);
}

bool hasSanitizerRuntime() {
    return kSanitizerRuntime;
}

}  // namespace quendra_tool
