// SPDX-License-Identifier: Apache-2.0
#include "ReportFormats.h"

#include <charconv>

#include "Text.h"

namespace quendra_tool {

// Walks the chosen fields on behalf of a writer, and holds the table of formats that the lookup
// and the help texts read. A writer keeps what it gathers between beginFile and endFile in its own
// members, so one writer takes one file at a time. A new row in the table reaches
// findReportFormat, the names and the list without further change.
std::string ReportWriter::file(const FileReport& file) {
    beginFile();
    for (const ReportField* field : mFields.fields) {
        // The loop's variable hides the method of the same name, hence this->.
        if (field->scope == FieldScope::kFile) this->field(*field, field->of(file, nullptr));
    }
    // With no track field chosen no track is begun, so CSV writes a single row however many tracks
    // the file has.
    if (mFields.any(FieldScope::kTrack)) {
        for (const TrackReport& track : file.tracks) {
            beginTrack();
            for (const ReportField* field : mFields.fields) {
                if (field->scope == FieldScope::kTrack)
                    this->field(*field, field->of(file, &track));
            }
            endTrack();
        }
    }
    return endFile();
}

const std::vector<ReportFormat>& reportFormats() {
    static const std::vector<ReportFormat> formats = {
            {"text", "aligned text, a block per file", makeTextWriter},
            {"json", "JSON Lines, an object per file", makeJsonWriter},
            {"csv", "CSV, a row per track", makeCsvWriter},
    };
    return formats;
}

const ReportFormat* findReportFormat(const std::string& name) {
    for (const ReportFormat& format : reportFormats()) {
        if (name == format.name) return &format;
    }
    return nullptr;
}

std::string reportFormatNames() {
    std::vector<std::string> names;
    for (const ReportFormat& format : reportFormats()) names.push_back(format.name);
    return wordList(names);
}

std::string reportFormatList() {
    std::string list;
    for (const ReportFormat& format : reportFormats()) {
        // Qualified because the loop's variable hides the function format.
        list += quendra_tool::format("%-6s %s\n", format.name, format.description);
    }
    return list;
}

std::string shortestDecimal(double value) {
    char text[32];
    const std::to_chars_result result = std::to_chars(text, text + sizeof(text), value);
    // to_chars writes no terminating null, so result.ptr marks the end; the longest doubles, such
    // as -2.2250738585072014e-308, take 24 of the 32 characters.
    return std::string(text, result.ptr);
}

}  // namespace quendra_tool
