#pragma once

#include <string>

#include "ProbeReport.h"

namespace quendra_tool {

// probe's output formats, each one function of the typed report. A format's text for a file
// comes out as soon as the file is done.
enum class ReportFormat { kText, kJson, kCsv };

// Text: one block per file, its path (as `ls` would show it) and container, then an aligned line
// per track; a summary line under all of them.
std::string textReport(const FileReport& file);
std::string textSummary(const Totals& totals);

// JSON Lines: one object per file, on one line. "path" is always valid UTF-8; a name that is not
// also comes as "path_bytes", its bytes in base64.
std::string jsonReport(const FileReport& file);

// CSV as RFC 4180 writes it, for a spreadsheet: a header row, then a row per track (or one for
// a file with no tracks or with an error).
std::string csvHeader();
std::string csvReport(const FileReport& file);

}  // namespace quendra_tool
