// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ProbeReport.h"

namespace quendra_tool {

// One of probe's output formats: what comes before the first file, each file's text as soon as
// the file is done, and what comes after the last. --format's choices, probe's help and the bash
// completion all come from the table of them, reportFormats().
struct ReportFormat {
    const char* name;         // --format's word
    const char* description;  // for the help: "JSON Lines"
    std::string (*begin)();
    std::string (*file)(const FileReport& report);
    std::string (*end)(const Totals& totals);
};

// Every format, the default (text) first.
const std::vector<ReportFormat>& reportFormats();
// The format named |name|, or none.
const ReportFormat* findReportFormat(const std::string& name);
// The names as a list for a sentence: "text, json or csv".
std::string reportFormatNames();

// Text: one block per file, its path (as `ls` would show it), container, duration and bit rate,
// then a line per track; a summary line under all of them when there is more than one file.
std::string textReport(const FileReport& file);
std::string textSummary(const Totals& totals);

// JSON Lines: one object per file, on one line. "path" is always valid UTF-8; a name that is not
// also comes as "path_bytes", its bytes in base64.
std::string jsonReport(const FileReport& file);

// CSV as RFC 4180 writes it, for a spreadsheet: a header row, then a row per track (or one for
// a file with no tracks or with an error).
std::string csvHeader();
std::string csvReport(const FileReport& file);

// A number in the fewest digits that read back as the same double ("29.97002997002997", "10").
std::string shortestDecimal(double value);

}  // namespace quendra_tool
