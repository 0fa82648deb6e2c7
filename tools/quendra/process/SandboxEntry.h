// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "Sandbox.h"

namespace quendra_tool {

// Enters |policy|'s sandbox for good (Sandbox.h), and where |verbose|, says on standard error each
// part of it that this kernel could not set up, one line each under |who| ("quendra: probe:
// parser"): the rest still holds, and the run goes on.
void enterPolicy(ProcessPolicy policy, const Granted& granted, const std::string& who,
                 bool verbose);

}  // namespace quendra_tool
