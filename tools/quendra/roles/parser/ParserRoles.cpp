// SPDX-License-Identifier: Apache-2.0
#include "ParserRoles.h"

#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "Privileges.h"
#include "Sandbox.h"

namespace quendra_tool {
namespace {

// The roles the parser program runs, by the name it is started as.
struct RoleProgram {
    const char* name;
    int (*run)(const RoleArguments& arguments);
};
constexpr RoleProgram kRolePrograms[] = {
        {kProbeParserProgram, runProbeParserProgram},
        {kRcvParserProgram, runRcvParserProgram},
};

}  // namespace

std::optional<int> runParserRole(const std::string& program,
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
