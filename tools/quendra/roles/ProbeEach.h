// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "ProbeParser.h"
#include "ProbeReport.h"
#include "Result.h"

namespace quendra_tool {

// probe's parser on files named one by one, without a walk: the report of each of |paths|, in
// their order, as probe makes it (a file that cannot be opened is a report with its error), for a
// front end that must know what a file holds before it acts on it, and that parses none of it
// itself. Unlike probe's front end, the caller enters no sandbox: it goes on to open what it
// writes. The library is not asked. Says why where the parser cannot be started or fails.
Result<std::vector<FileReport>> probeEach(const std::vector<std::string>& paths,
                                          const ProbeParserOptions& parser);

}  // namespace quendra_tool
