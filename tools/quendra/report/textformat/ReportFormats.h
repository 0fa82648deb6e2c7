// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ProbeReport.h"
#include "ReportFields.h"

namespace quendra_tool {

// A writer of one of probe's formats, as ffprobe's writers are: it is handed each file's fields,
// then each of its tracks' fields, one at a time in the table's order, and renders what it is
// handed. It never knows the report's whole shape; file() walks the table for it.
class ReportWriter {
  public:
    explicit ReportWriter(FieldSelection fields) : mFields(std::move(fields)) {}
    virtual ~ReportWriter() = default;

    // What comes before the first file (CSV's header row).
    virtual std::string begin() { return ""; }
    // A file's text, written as soon as the file is done.
    std::string file(const FileReport& file);
    // What comes after the last file (the text format's summary).
    virtual std::string end(const Totals& totals) {
        (void)totals;
        return "";
    }

  protected:
    const FieldSelection& fields() const { return mFields; }

    virtual void beginFile() {}
    virtual void beginTrack() {}
    virtual void field(const ReportField& field, const FieldValue& value) = 0;
    virtual void endTrack() {}
    virtual std::string endFile() = 0;

  private:
    FieldSelection mFields;
};

// One of probe's output formats: --format's word, a line for the help, and its writer. --format's
// choices, the help, --format help and the bash completion all come from the table of them,
// reportFormats(), and nothing else names a format.
struct ReportFormat {
    const char* name;
    const char* description;
    std::unique_ptr<ReportWriter> (*make)(const FieldSelection& fields);
};

// Every format, the default (text) first.
const std::vector<ReportFormat>& reportFormats();
// The format named |name|, or none.
const ReportFormat* findReportFormat(const std::string& name);
// The names as a list for a sentence: "text, json or csv".
std::string reportFormatNames();
// --format help: a line for each format, its name and what it writes.
std::string reportFormatList();

// Text: a block per file, its path (as `ls` would show it; always, whatever the fields chosen),
// container, duration and bit rate, then a line per track; a summary under all of them when
// there is more than one file.
std::unique_ptr<ReportWriter> makeTextWriter(const FieldSelection& fields);
std::string textSummary(const Totals& totals);

// JSON Lines: one object per file, on one line, every field chosen under its key, null where it
// does not apply. "path" is always valid UTF-8; "path_bytes" holds the bytes of a name that is
// not, in base64, and is null otherwise.
std::unique_ptr<ReportWriter> makeJsonWriter(const FieldSelection& fields);

// CSV as RFC 4180 writes it, for a spreadsheet: a header row of the fields' names, then a row per
// track (one for a file with no tracks), each with its file's fields.
std::unique_ptr<ReportWriter> makeCsvWriter(const FieldSelection& fields);

// A number in the fewest digits that read back as the same double ("29.97002997002997", "10").
std::string shortestDecimal(double value);

}  // namespace quendra_tool
