// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "ProbeReport.h"
#include "Result.h"

namespace quendra_tool {

// A FileReport as the parser sends it to probe's front end: what the parser found, never what
// the front end adds itself (the path, which it handed over; the library's answers, which it
// asks for). The parser is the process that reads strangers' bytes, so the front end takes what
// arrives as any input: a record that is not a report, or holds a value out of range, is refused,
// and every string it holds is made printable and bounded (printableText) as it is decoded.
std::string encodeReport(const FileReport& report);
Result<FileReport> decodeReport(const std::string& bytes);

}  // namespace quendra_tool
