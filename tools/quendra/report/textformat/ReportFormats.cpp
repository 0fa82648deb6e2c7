// SPDX-License-Identifier: Apache-2.0
#include "ReportFormats.h"

#include <charconv>

#include "Text.h"

namespace quendra_tool {
namespace {

std::string nothing() {
    return "";
}
std::string nothingAtEnd(const Totals&) {
    return "";
}
std::string textEnd(const Totals& totals) {
    return totals.files > 1 ? "\n" + textSummary(totals) : "";
}

}  // namespace

const std::vector<ReportFormat>& reportFormats() {
    static const std::vector<ReportFormat> formats = {
            {"text", "aligned text, a block per file", nothing, textReport, textEnd},
            {"json", "JSON Lines, an object per file", nothing, jsonReport, nothingAtEnd},
            {"csv", "CSV, a row per track", csvHeader, csvReport, nothingAtEnd},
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

std::string shortestDecimal(double value) {
    char text[32];
    const std::to_chars_result result = std::to_chars(text, text + sizeof(text), value);
    return std::string(text, result.ptr);
}

}  // namespace quendra_tool
