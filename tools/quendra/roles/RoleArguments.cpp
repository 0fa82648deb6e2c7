// SPDX-License-Identifier: Apache-2.0
#include "RoleArguments.h"

#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "ProbeParser.h"
#include "RcvParser.h"
#include "Sandbox.h"

namespace quendra_tool {
namespace {

// The roles a new image of the tool runs, by the name it is started as.
struct RoleProgram {
    const char* name;
    int (*run)(const RoleArguments& arguments);
};
constexpr RoleProgram kRolePrograms[] = {
        {kProbeParserProgram, runProbeParserProgram},
        {kRcvParserProgram, runRcvParserProgram},
};

}  // namespace

RoleArguments::RoleArguments(const std::vector<std::string>& arguments) : mArguments(arguments) {}

void RoleArguments::add(const std::string& name, const std::string& value) {
    mArguments.push_back(name + "=" + value);
}

std::optional<std::string> RoleArguments::text(const std::string& name) const {
    for (const std::string& argument : mArguments) {
        if (argument.size() > name.size() && argument.compare(0, name.size(), name) == 0 &&
            argument[name.size()] == '=') {
            return argument.substr(name.size() + 1);
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> RoleArguments::number(const std::string& name) const {
    const std::optional<std::string> value = text(name);
    if (!value || value->empty() || value->size() > 19 ||
        value->find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return std::stoull(*value);
}

std::optional<int> runRoleProgram(const std::string& program,
                                  const std::vector<std::string>& arguments) {
    const size_t slash = program.rfind('/');
    const std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    for (const RoleProgram& role : kRolePrograms) {
        if (name == role.name) return role.run(RoleArguments(arguments));
    }
    return std::nullopt;
}

void enterEmptyRoot(const std::string& who, bool verbose, uint64_t threads) {
    auto refuse = [&who](const std::string& why) {
        fprintf(stderr, "%s: %s\n", who.c_str(), why.c_str());
        _exit(1);
    };
    // The tasks the thread bound is on top of, counted while /proc can still be read: those of
    // its user, unless the kernel counts a namespace's apart.
    const bool byNamespace = countsTasksByNamespace();
    uint64_t running = threads != 0 && !byNamespace ? tasksOfUser(getuid()) : 0;
    // A sanitizer's runtime reads /proc and the binary (Sandbox.h).
    Isolated isolated;
    if (!hasSanitizerRuntime()) {
        const pid_t frontEnd = getppid();
        Result<void> entered = isolate(Isolation::kEmptyRoot, &isolated);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != frontEnd) _exit(1);
        if (!entered) refuse(entered.reason());
        if (verbose && !isolated.unavailable.empty()) {
            fprintf(stderr, "%s: %s; paths are refused by its system-call filter alone\n",
                    who.c_str(), isolated.unavailable.c_str());
        }
    }
    // Outside a namespace of its own, no root was made empty: /proc is still there.
    if (threads != 0 && byNamespace && !isolated.users) running = tasksOfUser(getuid());
    ResourceBounds bounds;
    bounds.threads = threads;
    if (Result<void> bounded = limitResources(bounds, running); !bounded) refuse(bounded.reason());
}

}  // namespace quendra_tool
