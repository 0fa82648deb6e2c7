// SPDX-License-Identifier: Apache-2.0
#include "SandboxEntry.h"

#include <stdio.h>

namespace quendra_tool {

void enterPolicy(ProcessPolicy policy, const Granted& granted, const std::string& who,
                 bool verbose) {
    const SandboxReport report = enterSandbox(policy, granted);
    if (!verbose) return;
    for (const std::string& problem : report.problems()) {
        fprintf(stderr, "%s: %s\n", who.c_str(), problem.c_str());
    }
}

}  // namespace quendra_tool
