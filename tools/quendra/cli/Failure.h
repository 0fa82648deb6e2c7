// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdexcept>
#include <string>

#include "Result.h"

namespace quendra_tool {

// The tool's exit statuses, one for each kind of failure, so that a script can tell a file to
// pass over from a damaged one and both from a wrong command line:
//   0  done
//   1  the work could not be done: an output not written, a deadline passed, a file probe could
//      not probe, an RCV file that is not as the library writes it (vc1 --from, as cmp)
//   2  the command line is wrong
//   3  the input is missing, unreadable, damaged or cut short
//   4  the input is sound, but not what the command takes: no WMV3 track, WVC1
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kDamaged = 3;
constexpr int kNotTaken = 4;
// A value typed on the command line that the tool refuses: usage.
constexpr int kBadInput = kUsage;

// The status for a kind of failure.
constexpr int exitStatus(FailureKind kind) {
    switch (kind) {
        case FailureKind::kNotDone:
            return kFailed;
        case FailureKind::kUsage:
            return kUsage;
        case FailureKind::kBadInput:
            return kDamaged;
        case FailureKind::kNotTaken:
            return kNotTaken;
    }
    return kFailed;
}

// The one way the tool fails: thrown where the reason is known, caught once in main, which prints
// "quendra: " and the line on stderr and exits with the status. An empty line prints nothing: the
// command has already said why, as probe does in its report.
struct Failure : std::runtime_error {
    Failure(int status, const std::string& line) : std::runtime_error(line), status(status) {}
    Failure(FailureKind kind, const std::string& line) : Failure(exitStatus(kind), line) {}
    int status;
};

}  // namespace quendra_tool
