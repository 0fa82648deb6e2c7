// SPDX-License-Identifier: Apache-2.0
#include "ReportWire.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>

namespace quendra_tool {
namespace {

using nlohmann::json;

// The fields that cross, one line each: a field added to FileReport or TrackReport that the
// parser finds is added here, in both directions.
//
//   file:  container (string), duration, bit_rate, error (string, where the file could not be
//          probed), problem (string), tracks
//   track: index, kind, codec_id (where the container stores one), struct_c (4 bytes, WMV3),
//          video, width, height, codec, duration, bit_rate, frame_rate, sample_rate, channels,
//          language
// A field the parser does not know is absent, never null.

template <typename T>
void put(json& entry, const char* key, const std::optional<T>& value) {
    if (value) entry[key] = *value;
}

// A whole number must be one, and fit: a parser's 1e300 or -1 is no index, size or count.
template <typename T>
T number(const json& value) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        if (!value.is_number_integer()) throw std::out_of_range("not a whole number");
        if (value.is_number_unsigned()) {
            if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
                throw std::out_of_range("too large");
            }
        } else if (value.get<int64_t>() < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                   value.get<int64_t>() > static_cast<int64_t>(std::numeric_limits<T>::max())) {
            throw std::out_of_range("out of range");
        }
    }
    return value.get<T>();
}

template <typename T>
void take(const json& entry, const char* key, std::optional<T>* value) {
    if (entry.contains(key)) *value = number<T>(entry[key]);
}

// A report nests no deeper than a file, its tracks, a track and its STRUCT_C bytes: a deeper
// one is refused as it is read, before it takes the front end's memory.
constexpr int kMaxDepth = 4;

json encodeTrack(const TrackReport& track) {
    json entry = {{"index", track.index},
                  {"kind", track.kind},
                  {"video", track.video},
                  {"width", track.width},
                  {"height", track.height}};
    put(entry, "codec_id", track.codecId);
    put(entry, "codec", track.codec);
    put(entry, "duration", track.duration);
    put(entry, "bit_rate", track.bitRate);
    put(entry, "frame_rate", track.frameRate);
    put(entry, "sample_rate", track.sampleRate);
    put(entry, "channels", track.channels);
    put(entry, "language", track.language);
    if (track.structC)
        entry["struct_c"] = std::vector<uint8_t>(track.structC->begin(), track.structC->end());
    return entry;
}

TrackReport decodeTrack(const json& entry) {
    TrackReport track;
    track.index = number<int>(entry.at("index"));
    track.kind = entry.at("kind").get<std::string>();
    track.video = entry.at("video").get<bool>();
    track.width = number<uint32_t>(entry.at("width"));
    track.height = number<uint32_t>(entry.at("height"));
    take(entry, "codec_id", &track.codecId);
    take(entry, "codec", &track.codec);
    take(entry, "duration", &track.duration);
    take(entry, "bit_rate", &track.bitRate);
    take(entry, "frame_rate", &track.frameRate);
    take(entry, "sample_rate", &track.sampleRate);
    take(entry, "channels", &track.channels);
    take(entry, "language", &track.language);
    if (entry.contains("struct_c")) {
        const json& bytes = entry["struct_c"];
        if (!bytes.is_array() || bytes.size() != rcv::kStructCSize) {
            throw std::out_of_range("struct_c");
        }
        uint8_t raw[rcv::kStructCSize];
        for (size_t i = 0; i < rcv::kStructCSize; ++i) raw[i] = number<uint8_t>(bytes[i]);
        track.structC = rcv::structCFrom(raw);
    }
    return track;
}

}  // namespace

std::string encodeReport(const FileReport& report) {
    json object = {{"container", report.container}, {"tracks", json::array()}};
    for (const TrackReport& track : report.tracks) object["tracks"].push_back(encodeTrack(track));
    put(object, "duration", report.duration);
    put(object, "bit_rate", report.bitRate);
    put(object, "error", report.error);
    put(object, "problem", report.problem);
    // Bytes that are not UTF-8 (a container's own strings) cross as they are.
    return object.dump(-1, ' ', false, json::error_handler_t::ignore);
}

Result<FileReport> decodeReport(const std::string& bytes) {
    try {
        const json object = json::parse(bytes, [](int depth, json::parse_event_t, json&) {
            if (depth > kMaxDepth) throw std::out_of_range("nested too deep");
            return true;
        });
        FileReport report;
        report.container = object.at("container").get<std::string>();
        for (const json& entry : object.at("tracks")) report.tracks.push_back(decodeTrack(entry));
        take(object, "duration", &report.duration);
        take(object, "bit_rate", &report.bitRate);
        take(object, "error", &report.error);
        take(object, "problem", &report.problem);
        return report;
    } catch (const json::exception& e) {
        return Result<FileReport>::failure(std::string("a report that does not read (") + e.what() +
                                           ")");
    } catch (const std::out_of_range& e) {
        return Result<FileReport>::failure(std::string("a report that cannot be taken (") +
                                           e.what() + ")");
    }
}

}  // namespace quendra_tool
