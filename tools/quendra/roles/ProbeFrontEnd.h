// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "FileHandOff.h"
#include "ProbeParser.h"
#include "Result.h"

namespace quendra_tool {

// What probe's front end does with what the walker says: the report's bytes, a failed file's
// line for standard error (its bytes the walker's: shown as any stranger's line is), and how
// far it has got (files reported, files found), for a progress line.
struct ProbeFrontEndHooks {
    std::function<void(const std::string& bytes)> output;
    std::function<void(const std::string& line)> error;
    std::function<void(uint64_t done, uint64_t found)> progress;
};

// probe in three processes. The front end holds the user's terminal and standard output and
// error, and reads nothing the parser sends: it starts the parser (ProbeParser.h, a new program
// image) and the walker (|walker|, a child run with WalkerDescriptors, FileHandOff.h), whose
// standard output is a pipe the front end copies to its own through |hooks|; it shows both
// children's standard error, each up to a bound for every file handed over; and where the
// walker asks (a file past --timeout), it ends the parser and starts another on the same file
// socket. Returns the walker's exit status: a walker that ended by a signal is a failure that
// says so.
Result<int> runProbeFrontEnd(const ProbeParserOptions& parser,
                             const std::function<int(const WalkerDescriptors&)>& walker,
                             const ProbeFrontEndHooks& hooks);

}  // namespace quendra_tool
