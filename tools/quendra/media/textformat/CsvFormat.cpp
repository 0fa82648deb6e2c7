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

std::string field(const std::string& text) {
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

std::string yesNo(bool value) {
    return value ? "true" : "false";
}

}  // namespace

std::string csvHeader() {
    return record({"path", "container", "index", "kind", "codec_id", "fourcc", "mime", "miss",
                   "divx_supported", "struct_c", "width", "height", "error"});
}

std::string csvReport(const FileReport& file) {
    // A spreadsheet takes text: a name's bytes that are not UTF-8, or that a terminal would act
    // on, come out as U+FFFD (JSON's "path_bytes" keeps the exact bytes).
    const std::string path = replaceUnprintable(file.path);
    if (file.error) {
        return record({path, "", "", "", "", "", "", "", "", "", "", "", *file.error});
    }
    if (file.tracks.empty()) {
        return record({path, file.container, "", "", "", "", "", "", "", "", "", "", ""});
    }
    std::string rows;
    for (const TrackReport& track : file.tracks) {
        std::optional<std::string> code;
        if (track.codecId) code = fourCCText(*track.codecId);
        rows += record({path, file.container, std::to_string(track.index), track.kind,
                        track.codecId ? std::to_string(*track.codecId) : "", code.value_or(""),
                        track.mime.value_or(""), yesNo(track.miss),
                        track.divxSupported ? yesNo(*track.divxSupported) : "",
                        track.structC ? rcv::structCText(track.structC->data()) : "",
                        track.video ? std::to_string(track.width) : "",
                        track.video ? std::to_string(track.height) : "", ""});
    }
    return rows;
}

}  // namespace quendra_tool
