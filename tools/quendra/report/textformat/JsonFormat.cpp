// SPDX-License-Identifier: Apache-2.0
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

std::string base64(const std::string& bytes) {
    std::string text(AV_BASE64_SIZE(bytes.size()), '\0');
    av_base64_encode(&text[0], static_cast<int>(text.size()),
                     reinterpret_cast<const uint8_t*>(bytes.data()),
                     static_cast<int>(bytes.size()));
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string jsonReport(const FileReport& file) {
    nlohmann::ordered_json object;
    object["path"] = file.path;
    if (!isValidUtf8(file.path)) object["path_bytes"] = base64(file.path);
    if (file.error) {
        object["error"] = *file.error;
    } else {
        object["container"] = file.container;
        object["duration"] = orNull(file.duration);
        object["bit_rate"] = orNull(file.bitRate);
        nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
        for (const TrackReport& track : file.tracks) {
            nlohmann::ordered_json entry;
            entry["index"] = track.index;
            entry["kind"] = track.kind;
            entry["codec"] = orNull(track.codec);
            entry["codec_id"] = orNull(track.codecId);
            std::optional<std::string> code;
            if (track.codecId) code = fourCCText(*track.codecId);
            entry["fourcc"] = orNull(code);
            entry["mime"] = orNull(track.mime);
            entry["miss"] = orNull(track.miss);
            if (track.divxSupported) entry["divx_supported"] = *track.divxSupported;
            if (track.structC) entry["struct_c"] = rcv::structCText(track.structC->data());
            if (track.video) {
                entry["width"] = track.width;
                entry["height"] = track.height;
                entry["frame_rate"] = orNull(track.frameRate);
            }
            if (track.kind == "audio") {
                entry["sample_rate"] = orNull(track.sampleRate);
                entry["channels"] = orNull(track.channels);
            }
            entry["duration"] = orNull(track.duration);
            entry["bit_rate"] = orNull(track.bitRate);
            entry["language"] = orNull(track.language);
            tracks.push_back(std::move(entry));
        }
        object["tracks"] = std::move(tracks);
        if (file.problem) object["problem"] = *file.problem;
    }
    // A name that is not UTF-8 has its bytes in "path_bytes"; its text form takes U+FFFD for
    // them, as an error message from a damaged file may have to.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace quendra_tool
