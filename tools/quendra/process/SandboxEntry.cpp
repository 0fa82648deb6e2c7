// SPDX-License-Identifier: Apache-2.0
#include "SandboxEntry.h"

#include <stdio.h>

namespace quendra_tool {

// Sandboxes the process before looking at verbose, so a quiet run is confined just the same and
// only the printing of the report is skipped.
void enterPolicy(ProcessPolicy policy, const Granted& granted, const std::string& who,
                 bool verbose) {
    const SandboxReport report = enterSandbox(policy, granted);
    if (!verbose) return;
    for (const std::string& problem : report.problems()) {
        fprintf(stderr, "%s: %s\n", who.c_str(), problem.c_str());
    }
    // Needs filtered set and restricted clear: with both clear, only the problems above are
    // printed.
    if (report.filtered && !report.restricted) {
        fprintf(stderr, "%s: without Landlock, %s\n", who.c_str(),
                policyOf(policy).withoutLandlock);
    }
}

}  // namespace quendra_tool
