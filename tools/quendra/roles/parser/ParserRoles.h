// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "ProbeParser.h"
#include "RcvParser.h"
#include "RoleArguments.h"

namespace quendra_tool {

// The parser program: the one image that links FFmpeg, which the front end starts (Child::exec)
// as the name of the role it is to run, with that role's descriptors and arguments alone.

// Runs the role |program| names ("quendra-rcv-parser") with |arguments|, as the parser
// program's main does: the role's status, or nothing where it names none.
std::optional<int> runParserRole(const std::string& program,
                                 const std::vector<std::string>& arguments);

// The probe-parser role: enters the parser's sandbox, probes each file handed over on |jobs|
// threads, and sends each report back in the order the files came, until the files end or the
// walker has gone. Returns the process's exit status.
int runProbeParser(const ProbeParserDescriptors& descriptors, const ProbeParserOptions& options);
int runProbeParserProgram(const RoleArguments& arguments);

// The rcv-parser role: enters the parser's sandbox, reads the input from its descriptor, chooses
// the track and sends its header and frame records to the writer, then how the parse ended.
// Returns the process's exit status.
int runRcvParser(const RcvParserDescriptors& descriptors, const RcvParserOptions& options);
int runRcvParserProgram(const RoleArguments& arguments);

// What each role's program enters before it runs: where the kernel gives it, an empty root in
// namespaces of its own (Privileges.h), in which no path leads anywhere, and from then on the
// death signal that a new namespace cleared, set again (not in a sanitizer build, whose runtime
// reads /proc); then a bound of |threads| on its threads, counted as the kernel counts them.
// Says under |who| where |verbose| what it could not enter, and ends the process where it was
// left in a namespace it cannot use.
void enterEmptyRoot(const std::string& who, bool verbose, uint64_t threads);

}  // namespace quendra_tool
