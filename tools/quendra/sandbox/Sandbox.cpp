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

// The system calls the filter refuses, each with EPERM, by what they are for. A call the
// architecture does not have is passed over.
struct Refused {
    int syscall;
    bool sanitizerNeedsIt;  // left allowed in a sanitizer build
};
const Refused kRefused[] = {
        // Running programs, and new processes (clone without CLONE_THREAD is below).
        {SCMP_SYS(execve), true},
        {SCMP_SYS(execveat), true},
        {SCMP_SYS(fork), true},
        {SCMP_SYS(vfork), true},
        // Network sockets, and sockets of any kind: the tool's own were made before.
        {SCMP_SYS(socket), false},
        {SCMP_SYS(socketpair), false},
        {SCMP_SYS(connect), false},
        {SCMP_SYS(bind), false},
        {SCMP_SYS(listen), false},
        {SCMP_SYS(accept), false},
        {SCMP_SYS(accept4), false},
        // Other processes: tracing, their memory, their descriptors.
        {SCMP_SYS(ptrace), true},
        {SCMP_SYS(process_vm_readv), false},
        {SCMP_SYS(process_vm_writev), false},
        {SCMP_SYS(pidfd_getfd), false},
        {SCMP_SYS(kcmp), false},
        // Mounts and namespaces.
        {SCMP_SYS(mount), false},
        {SCMP_SYS(umount2), false},
        {SCMP_SYS(pivot_root), false},
        {SCMP_SYS(chroot), false},
        {SCMP_SYS(move_mount), false},
        {SCMP_SYS(open_tree), false},
        {SCMP_SYS(fsopen), false},
        {SCMP_SYS(fsmount), false},
        {SCMP_SYS(fsconfig), false},
        {SCMP_SYS(fspick), false},
        {SCMP_SYS(mount_setattr), false},
        {SCMP_SYS(unshare), false},
        {SCMP_SYS(setns), false},
        {SCMP_SYS(open_by_handle_at), false},
        {SCMP_SYS(name_to_handle_at), false},
        // Kernel modules, keyrings, BPF, perf, io_uring (whose operations no filter sees).
        {SCMP_SYS(init_module), false},
        {SCMP_SYS(finit_module), false},
        {SCMP_SYS(delete_module), false},
        {SCMP_SYS(add_key), false},
        {SCMP_SYS(request_key), false},
        {SCMP_SYS(keyctl), false},
        {SCMP_SYS(bpf), false},
        {SCMP_SYS(perf_event_open), false},
        {SCMP_SYS(userfaultfd), false},
        {SCMP_SYS(io_uring_setup), false},
        {SCMP_SYS(io_uring_enter), false},
        {SCMP_SYS(io_uring_register), false},
        // Identity and the machine.
        {SCMP_SYS(setuid), false},
        {SCMP_SYS(setgid), false},
        {SCMP_SYS(setreuid), false},
        {SCMP_SYS(setregid), false},
        {SCMP_SYS(setresuid), false},
        {SCMP_SYS(setresgid), false},
        {SCMP_SYS(setgroups), false},
        {SCMP_SYS(setfsuid), false},
        {SCMP_SYS(setfsgid), false},
        {SCMP_SYS(capset), false},
        {SCMP_SYS(kexec_load), false},
        {SCMP_SYS(kexec_file_load), false},
        {SCMP_SYS(reboot), false},
        {SCMP_SYS(swapon), false},
        {SCMP_SYS(swapoff), false},
        {SCMP_SYS(acct), false},
        {SCMP_SYS(quotactl), false},
        {SCMP_SYS(settimeofday), false},
        {SCMP_SYS(clock_settime), false},
        {SCMP_SYS(clock_adjtime), false},
        {SCMP_SYS(adjtimex), false},
        {SCMP_SYS(sethostname), false},
        {SCMP_SYS(setdomainname), false},
        {SCMP_SYS(syslog), false},
        {SCMP_SYS(vhangup), false},
        {SCMP_SYS(iopl), false},
        {SCMP_SYS(ioperm), false},
};

struct SeccompContext {
    explicit SeccompContext(uint32_t action) : context(seccomp_init(action)) {}
    ~SeccompContext() {
        if (context != nullptr) seccomp_release(context);
    }
    scmp_filter_ctx context;
};

bool installFilter(bool readOnly, std::string* problem) {
    SeccompContext filter(SCMP_ACT_ALLOW);
    if (filter.context == nullptr) {
        *problem = "libseccomp could not start a filter";
        return false;
    }
    // Every thread that exists now gets the filter too, and a thread that cannot is a failure.
    int result = seccomp_attr_set(filter.context, SCMP_FLTATR_CTL_TSYNC, 1);
    if (result == 0) result = seccomp_attr_set(filter.context, SCMP_FLTATR_CTL_NNP, 1);
    for (const Refused& refused : kRefused) {
        if (result != 0) break;
        if (kSanitizerRuntime && refused.sanitizerNeedsIt) continue;
        result = seccomp_rule_add(filter.context, SCMP_ACT_ERRNO(EPERM), refused.syscall, 0);
        if (result == -EDOM || result == -EINVAL) result = 0;  // not on this architecture
    }
    // clone() makes threads and processes alike: only a new thread, one that shares the
    // caller's process, is let through. clone3 says it is not there, and glibc falls back to
    // clone for its threads.
    if (result == 0 && !kSanitizerRuntime) {
        result = seccomp_rule_add(filter.context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1,
                                  SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0));
    }
    if (result == 0) {
        result = seccomp_rule_add(filter.context, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
        if (result == -EDOM || result == -EINVAL) result = 0;
    }
    // A process that only reads opens nothing for writing and truncates nothing: refused here,
    // its file system restriction need not check each open for the right to truncate (which
    // Landlock checks on every open, from the file up to the root, so that each open in a deep
    // tree would cost its depth).
    if (readOnly) {
        for (const int flag : {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC}) {
            const scmp_datum_t mask = static_cast<scmp_datum_t>(flag);
            if (result == 0) {
                result = seccomp_rule_add(filter.context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(openat),
                                          1, SCMP_A2(SCMP_CMP_MASKED_EQ, mask, mask));
            }
            if (result == 0) {
                result = seccomp_rule_add(filter.context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(open), 1,
                                          SCMP_A1(SCMP_CMP_MASKED_EQ, mask, mask));
                if (result == -EDOM || result == -EINVAL) result = 0;  // not on this architecture
            }
        }
        // openat2's flags are in memory no filter reads; glibc opens with openat.
        for (const int call :
             {SCMP_SYS(openat2), SCMP_SYS(creat), SCMP_SYS(truncate), SCMP_SYS(ftruncate)}) {
            if (result != 0) break;
            result = seccomp_rule_add(filter.context,
                                      SCMP_ACT_ERRNO(call == SCMP_SYS(openat2) ? ENOSYS : EPERM),
                                      call, 0);
            if (result == -EDOM || result == -EINVAL) result = 0;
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
constexpr uint64_t kNameRights = LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_REMOVE_FILE;
constexpr uint64_t kWriteRights =
        kNameRights | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_TRUNCATE | kReadRights;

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

bool addRule(int ruleset, int fd, uint64_t rights) {
    struct landlock_path_beneath_attr beneath = {};
    beneath.allowed_access = rights;
    beneath.parent_fd = fd;
    return syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
}

bool restrictFiles(const FilePolicy& files, SandboxReport* report) {
    const long abi =
            syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi <= 0) {
        report->landlockProblem = std::string("the kernel has no Landlock (") + strerror(errno) +
                                  "), so files are not restricted";
        return false;
    }
    report->landlockAbi = static_cast<int>(abi);
    const uint64_t handled = fileRights(report->landlockAbi);
    RulesetAttributes attributes = {};
    attributes.handledFiles = handled;
    // A process that reads for another may read anywhere: reading is simply not restricted. A
    // sanitizer's runtime reads the binary and /proc, and runs its symbolizer.
    if (files.readAnywhere || kSanitizerRuntime) attributes.handledFiles &= ~kReadRights;
    // Nor truncating, which the system-call filter refuses it instead (see installFilter).
    if (files.readAnywhere) attributes.handledFiles &= ~LANDLOCK_ACCESS_FS_TRUNCATE;
    if (kSanitizerRuntime) attributes.handledFiles &= ~LANDLOCK_ACCESS_FS_EXECUTE;
    size_t size = sizeof(uint64_t);
    if (abi >= 4) {
        attributes.handledNetwork = LANDLOCK_ACCESS_NET_BIND_TCP | LANDLOCK_ACCESS_NET_CONNECT_TCP;
        size = 2 * sizeof(uint64_t);
    }
    if (abi >= 6) {
        // No signals to processes outside the sandbox, and no abstract sockets out of it.
        attributes.scoped = LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET | LANDLOCK_SCOPE_SIGNAL;
        size = sizeof(attributes);
    }
    android::base::unique_fd ruleset(
            static_cast<int>(syscall(SYS_landlock_create_ruleset, &attributes, size, 0)));
    if (ruleset < 0) {
        report->landlockProblem = std::string("Landlock took no ruleset (") + strerror(errno) + ")";
        return false;
    }
    for (const std::string& path : files.readable) {
        android::base::unique_fd fd(open(path.c_str(), O_PATH | O_CLOEXEC));
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0) continue;  // nothing there to read
        const uint64_t rights = (S_ISDIR(st.st_mode) ? kReadRights : LANDLOCK_ACCESS_FS_READ_FILE) &
                                attributes.handledFiles;
        if (rights != 0 && !addRule(ruleset, fd, rights)) {
            report->landlockProblem =
                    "Landlock refused a rule for " + path + " (" + strerror(errno) + ")";
            return false;
        }
    }
    for (int folder : files.namingFolders) {
        if (!addRule(ruleset, folder, kNameRights & attributes.handledFiles)) {
            report->landlockProblem =
                    std::string("Landlock refused a rule for the output's folder (") +
                    strerror(errno) + ")";
            return false;
        }
    }
    for (const std::string& path : files.writableFolders) {
        android::base::unique_fd fd(open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (fd < 0 || !addRule(ruleset, fd, kWriteRights & attributes.handledFiles)) {
            report->landlockProblem =
                    "Landlock refused a rule for " + path + " (" + strerror(errno) + ")";
            return false;
        }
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

SandboxReport enterSandbox(const FilePolicy& files) {
    SandboxReport report;
    report.restricted = restrictFiles(files, &report);
    report.filtered = installFilter(files.readAnywhere, &report.filterProblem);
    return report;
}

}  // namespace quendra_tool
