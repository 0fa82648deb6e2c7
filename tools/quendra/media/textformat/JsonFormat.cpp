extern "C" {
#include <libavutil/base64.h>
}

#include <nlohmann/json.hpp>

#include "Identifier.h"
#include "RcvFormat.h"
#include "ReportFormats.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// AV_BASE64_SIZE counts the encoder's terminating NUL, so 4 bytes in give a 9-byte buffer and 8
// characters out. Empty input gives a buffer of 1 and an empty string.
std::string base64(const std::string& bytes) {
    std::string text(AV_BASE64_SIZE(bytes.size()), '\0');
    av_base64_encode(&text[0], static_cast<int>(text.size()),
                     reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<int>(bytes.size()));
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

}  // namespace

// The ordered object keeps its keys in the order they are assigned here, so moving an assignment
// changes the output. A file with an error has no "container" or "tracks".
std::string jsonReport(const FileReport& file) {
    nlohmann::ordered_json object;
    object["path"] = file.path;
    if (!isValidUtf8(file.path)) object["path_bytes"] = base64(file.path);
    if (file.error) {
        object["error"] = *file.error;
    } else {
        object["container"] = file.container;
        // Made an array from the start, so a file without tracks prints [] and not null.
        nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
        for (const TrackReport& track : file.tracks) {
            nlohmann::ordered_json entry;
            entry["index"] = track.index;
            entry["kind"] = track.kind;
            // The identifier, its fourcc and the mime are null when absent, so these keys stand in
            // every track's entry. The DivX answer, STRUCT_C and the frame size are left out
            // instead, so a reader must test for those keys.
            entry["codec_id"] = track.codecId ? nlohmann::ordered_json(*track.codecId) : nullptr;
            std::optional<std::string> code;
            if (track.codecId) code = fourCCText(*track.codecId);
            entry["fourcc"] = code ? nlohmann::ordered_json(*code) : nullptr;
            entry["mime"] = track.mime ? nlohmann::ordered_json(*track.mime) : nullptr;
            entry["miss"] = track.miss;
            if (track.divxSupported) entry["divx_supported"] = *track.divxSupported;
            if (track.structC) entry["struct_c"] = rcv::structCText(track.structC->data());
            if (track.video) {
                entry["width"] = track.width;
                entry["height"] = track.height;
            }
            tracks.push_back(std::move(entry));
        }
        object["tracks"] = std::move(tracks);
    }
    // A name that is not UTF-8 has its bytes in "path_bytes"; its text form takes U+FFFD for
    // them, as an error message from a damaged file may have to.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace quendra_tool
