#include "ReportWire.h"

#include <nlohmann/json.hpp>

namespace quendra_tool {
namespace {

using nlohmann::json;

// The fields that cross, one line each: a field added to FileReport or TrackReport that the
// parser finds is added here, in both directions.
//
//   file:  container (string), error (string, where the file could not be probed), tracks
//   track: index, kind, codec_id (where the container stores one), struct_c (4 bytes, WMV3),
//          video, width, height

json encodeTrack(const TrackReport& track) {
    json entry = {{"index", track.index},
                  {"kind", track.kind},
                  {"video", track.video},
                  {"width", track.width},
                  {"height", track.height}};
    if (track.codecId) entry["codec_id"] = *track.codecId;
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
    if (entry.contains("codec_id")) track.codecId = entry["codec_id"].get<uint32_t>();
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
    if (report.error) object["error"] = *report.error;
    // Bytes that are not UTF-8 (a container's own strings) cross as they are.
    return object.dump(-1, ' ', false, json::error_handler_t::ignore);
}

Result<FileReport> decodeReport(const std::string& bytes) {
    try {
        const json object = json::parse(bytes);
        FileReport report;
        report.container = object.at("container").get<std::string>();
        for (const json& entry : object.at("tracks")) report.tracks.push_back(decodeTrack(entry));
        if (object.contains("error")) report.error = object["error"].get<std::string>();
        return report;
    } catch (const json::exception& e) {
        return Result<FileReport>::failure(std::string("a report that does not read (") + e.what() +
                                           ")");
    } catch (const std::out_of_range&) {
        return Result<FileReport>::failure("a report with a value out of range");
    }
}

}  // namespace quendra_tool
