// SPDX-License-Identifier: Apache-2.0
#include <string.h>

#include <initializer_list>

#include "Identifier.h"
#include "RcvFormat.h"
#include "ReportFormats.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// RFC 4180: records end in CRLF, and a field with a comma, a double quote, CR or LF goes in
// double quotes, its quotes doubled.
constexpr char kRecordEnd[] = "\r\n";

// A spreadsheet runs a cell that starts with one of these as a formula: a file named
// =HYPERLINK(...) would become a live link. Such a cell gets a leading apostrophe, which
// spreadsheets take as "text follows" and do not show.
constexpr char kFormulaStarts[] = "=+-@\t\r";

std::string field(const std::string& value) {
    const bool formula = !value.empty() && strchr(kFormulaStarts, value[0]) != nullptr;
    std::string text = formula ? "'" + value : value;
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string record(std::initializer_list<std::string> fields) {
    std::string line;
    bool first = true;
    for (const std::string& text : fields) {
        if (!first) line += ',';
        line += field(text);
        first = false;
    }
    return line + kRecordEnd;
}

std::string yesNo(std::optional<bool> value) {
    if (!value) return "";
    return *value ? "true" : "false";
}

// Hex with its 0x, so that a spreadsheet keeps the digits as text: "06094801" would lose its
// zero and "4E000101" would become a number in exponent form.
std::string hexCell(uint32_t value) {
    return format("0x%08X", value);
}

std::string seconds(std::optional<double> value) {
    return value ? format("%.6f", *value) : "";  // as ffprobe writes a duration
}

template <typename T>
std::string number(std::optional<T> value) {
    return value ? std::to_string(*value) : "";
}

}  // namespace

std::string csvHeader() {
    return record({"path",          "container", "index",    "kind",           "codec_id",
                   "fourcc",        "mime",      "miss",     "divx_supported", "struct_c",
                   "width",         "height",    "error",    "codec",          "file_duration",
                   "file_bit_rate", "duration",  "bit_rate", "frame_rate",     "sample_rate",
                   "channels",      "language"});
}

std::string csvReport(const FileReport& file) {
    // A spreadsheet takes text: a name's bytes that are not UTF-8, or that a terminal would act
    // on, come out as U+FFFD (JSON's "path_bytes" keeps the exact bytes).
    const std::string path = replaceUnprintable(file.path);
    if (file.error) {
        return record({path, "",          "", "", "", "", "", "", "", "", "",
                       "",   *file.error, "", "", "", "", "", "", "", "", ""});
    }
    const std::string fileDuration = seconds(file.duration);
    const std::string fileBitRate = number(file.bitRate);
    if (file.tracks.empty()) {
        return record({path, file.container, "",          "", "", "", "", "", "", "", "", "", "",
                       "",   fileDuration,   fileBitRate, "", "", "", "", "", ""});
    }
    std::string rows;
    for (const TrackReport& track : file.tracks) {
        std::optional<std::string> code;
        if (track.codecId) code = fourCCText(*track.codecId);
        rows += record({path,
                        file.container,
                        std::to_string(track.index),
                        track.kind,
                        track.codecId ? hexCell(*track.codecId) : "",
                        code.value_or(""),
                        track.mime.value_or(""),
                        yesNo(track.miss),
                        yesNo(track.divxSupported),
                        track.structC ? "0x" + rcv::structCText(track.structC->data()) : "",
                        track.video ? std::to_string(track.width) : "",
                        track.video ? std::to_string(track.height) : "",
                        file.problem.value_or(""),
                        track.codec.value_or(""),
                        fileDuration,
                        fileBitRate,
                        seconds(track.duration),
                        number(track.bitRate),
                        track.frameRate ? shortestDecimal(*track.frameRate) : "",
                        number(track.sampleRate),
                        number(track.channels),
                        replaceUnprintable(track.language.value_or(""))});
    }
    return rows;
}

}  // namespace quendra_tool
