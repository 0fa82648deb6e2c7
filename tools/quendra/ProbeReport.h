#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace quendra_tool {

// What probe found for one track: what the container stores and what the library answered.
struct TrackReport {
    int index = 0;
    std::string kind;
    std::optional<uint32_t> codecId;     // none where the container stores no identifier
    std::optional<std::string> mime;     // FourCC2MIME's answer, when it was asked
    bool miss = false;                   // the library logged its line for an unknown identifier
    std::optional<bool> divxSupported;   // for the six DivX codes
    std::string divxInputs;              // the property and marker, as the divx command shows them
    std::optional<std::string> structC;  // WMV3: the STRUCT_C bytes as enc_slm_bs wrote them
    bool video = false;
    int width = 0;
    int height = 0;
};

struct FileReport {
    std::string path;
    std::string container;
    std::vector<TrackReport> tracks;
    std::optional<std::string> error;  // the file could not be probed
};

// One block of text per file: its path (as `ls` would show it) and container, then an aligned
// line per track.
std::string textReport(const FileReport& file);
// One JSON object on one line. "path" is always valid UTF-8; a name that is not also comes as
// "path_bytes", its bytes in base64.
std::string jsonReport(const FileReport& file);

// The count of files, tracks and answers under a text report.
struct Totals {
    size_t files = 0, tracks = 0, misses = 0, failed = 0;
    size_t divxSupported = 0, divxRefused = 0;

    void add(const FileReport& file);
    std::string summary() const;
};

}  // namespace quendra_tool
