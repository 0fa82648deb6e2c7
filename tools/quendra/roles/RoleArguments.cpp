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

void enterEmptyRoot(const std::string& who, bool verbose) {
    // A sanitizer's runtime reads /proc and the binary (Sandbox.h).
    if (hasSanitizerRuntime()) return;
    const pid_t frontEnd = getppid();
    std::string unavailable;
    Result<void> isolated = isolate(Isolation::kEmptyRoot, &unavailable);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != frontEnd) _exit(1);
    if (!isolated) {
        fprintf(stderr, "%s: %s\n", who.c_str(), isolated.reason().c_str());
        _exit(1);
    }
    if (verbose && !unavailable.empty()) {
        fprintf(stderr, "%s: %s; paths are refused by its system-call filter alone\n", who.c_str(),
                unavailable.c_str());
    }
}

}  // namespace quendra_tool
