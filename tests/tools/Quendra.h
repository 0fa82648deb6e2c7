// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "support/Run.h"

namespace quendra_test {

// The tool's exit statuses, as its manual's table has them.
constexpr int kNotDone = 1;   // the work could not be done
constexpr int kUsage = 2;     // the command line is wrong
constexpr int kDamaged = 3;   // the input is missing, unreadable, damaged or cut short
constexpr int kNotTaken = 4;  // the input is sound but not what the command takes

// Runs the built quendra (through the emulator in a cross build) with |args|.
inline RunResult quendra(const std::vector<std::string>& args, const RunOptions& options = {}) {
    std::vector<std::string> words;
    std::string emulator = QUENDRA_TOOL_EMULATOR;
    if (!emulator.empty()) words.push_back(emulator);
    words.push_back(QUENDRA_TOOL);
    words.insert(words.end(), args.begin(), args.end());
    return runProgram(words, options);
}

// Options for a run that permissions must bind. Root reads and writes every file, so as root the
// run drops to uid 65534; an ordinary user is bound already and runs as itself.
inline RunOptions unprivileged() {
    RunOptions options;
    options.asNobody = canRunAsNobody();
    return options;
}

// Whether such a run can start here: uid 65534 must reach the tool and its libraries, which a
// build tree in a private home directory keeps from it.
inline bool unprivilegedRunsHere() {
    static const bool runs = quendra({"--version"}, unprivileged()).status == 0;
    return runs;
}

constexpr char kNoUnprivilegedRun[] =
        "uid 65534 cannot run the tool from this build tree (build it where others may read)";

}  // namespace quendra_test
