/*
 * Renders one FileReport as an aligned text block or as one line of JSON. Both forms put a file's
 * error in place of its container and tracks, and both get the readable form of an identifier from
 * fourCCText(). They only read the report and return a string, so printing and counting are left
 * to the caller.
 */
#include "ProbeReport.h"

#include <nlohmann/json.hpp>

#include "Listing.h"
#include "Parse.h"

namespace quendra_tool {

std::string textReport(const FileReport& file) {
    if (file.error) return file.path + ": " + *file.error + "\n";
    std::string out = file.path + "  (" + file.container + ")\n";
    for (const TrackReport& track : file.tracks) {
        std::string line = format("  %-3d %-9s", track.index, track.kind.c_str());
        if (track.codecId) {
            std::optional<std::string> code = fourCCText(*track.codecId);
            // A track with a codecId must also have a mime, which is read here without a test. For
            // 0x31637661 the columns are the hex number, "avc1" in quotes and the mime; a code
            // with unprintable bytes shows as a dash.
            line += format(" 0x%08X  %-6s  %s", *track.codecId,
                           code ? quotedText(*code).c_str() : "-", track.mime->c_str());
            if (track.miss) line += "  miss";
        } else {
            // The blanks match the widths of the format above, so the columns line up across
            // tracks.
            line += " none        -       (the container stores no identifier)";
        }
        if (track.divxSupported) {
            line += std::string("  divx ") +
                    (*track.divxSupported ? "supported" : "not supported") + " (" +
                    track.divxInputs + ")";
        }
        if (track.structC) line += "  STRUCT_C " + *track.structC;
        if (track.video) line += format("  %dx%d", track.width, track.height);
        out += line + "\n";
    }
    return out;
}

// Line breaks inside strings are escaped by the JSON writer, and the indent of -1 adds none, so
// the final newline is the only one.
std::string jsonReport(const FileReport& file) {
    nlohmann::ordered_json object;
    object["path"] = file.path;
    if (file.error) {
        object["error"] = *file.error;
    } else {
        object["container"] = file.container;
        nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
        for (const TrackReport& track : file.tracks) {
            nlohmann::ordered_json entry;
            entry["index"] = track.index;
            entry["kind"] = track.kind;
            // codec_id, fourcc and mime are present for each track, as null when there is no
            // value. The DivX, STRUCT_C and size keys further down are left out instead when they
            // do not apply.
            entry["codec_id"] = track.codecId ? nlohmann::ordered_json(*track.codecId) : nullptr;
            std::optional<std::string> code;
            if (track.codecId) code = fourCCText(*track.codecId);
            entry["fourcc"] = code ? nlohmann::ordered_json(*code) : nullptr;
            entry["mime"] = track.mime ? nlohmann::ordered_json(*track.mime) : nullptr;
            entry["miss"] = track.miss;
            if (track.divxSupported) entry["divx_supported"] = *track.divxSupported;
            if (track.structC) entry["struct_c"] = *track.structC;
            if (track.video) {
                entry["width"] = track.width;
                entry["height"] = track.height;
            }
            tracks.push_back(std::move(entry));
        }
        object["tracks"] = std::move(tracks);
    }
    // Paths and tags are bytes, not always UTF-8: replace what is not, rather than fail.
    return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace quendra_tool
