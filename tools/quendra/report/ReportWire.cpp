#include "ReportWire.h"

#include <nlohmann/json.hpp>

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

template <typename T>
void take(const json& entry, const char* key, std::optional<T>* value) {
    if (entry.contains(key)) *value = entry[key].get<T>();
}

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
    track.index = entry.at("index").get<int>();
    track.kind = entry.at("kind").get<std::string>();
    track.video = entry.at("video").get<bool>();
    track.width = entry.at("width").get<uint32_t>();
    track.height = entry.at("height").get<uint32_t>();
    take(entry, "codec_id", &track.codecId);
    take(entry, "codec", &track.codec);
    take(entry, "duration", &track.duration);
    take(entry, "bit_rate", &track.bitRate);
    take(entry, "frame_rate", &track.frameRate);
    take(entry, "sample_rate", &track.sampleRate);
    take(entry, "channels", &track.channels);
    take(entry, "language", &track.language);
    if (entry.contains("struct_c")) {
        const std::vector<uint8_t> bytes = entry["struct_c"].get<std::vector<uint8_t>>();
        if (bytes.size() != rcv::kStructCSize) throw std::out_of_range("struct_c");
        track.structC = rcv::structCFrom(bytes.data());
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
        const json object = json::parse(bytes);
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
    } catch (const std::out_of_range&) {
        return Result<FileReport>::failure("a report with a value out of range");
    }
}

}  // namespace quendra_tool
