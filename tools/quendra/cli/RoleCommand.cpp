// SPDX-License-Identifier: Apache-2.0
// The tool started as a role's program: the parser of probe or rcv, which a command starts as a
// new image of the tool (Child::exec), with nothing of the front end's memory or environment.

#include "Commands.h"
#include "OwnProgram.h"
#include "RoleArguments.h"

namespace quendra_tool {

std::optional<int> runAsRole(const std::string& program, const std::vector<std::string>& args) {
    if (std::optional<int> status = runRoleProgram(program, args)) return status;
    keepOwnProgram();
    return std::nullopt;
}

}  // namespace quendra_tool
