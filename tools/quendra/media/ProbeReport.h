#pragma once

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "DivxInputs.h"
#include "RcvFormat.h"

namespace quendra_tool {

// What probe found for one track: what the container stores and what the library answered.
// Values only: each output format writes them its own way.
struct TrackReport {
    int index = 0;
    std::string kind;                      // "video", "audio", ...
    std::optional<uint32_t> codecId;       // none where the container stores no identifier
    std::optional<std::string> mime;       // FourCC2MIME's answer, when it was asked
    bool miss = false;                     // the library logged its line for an unknown identifier
    std::optional<bool> divxSupported;     // for the six DivX codes
    std::optional<DivxInputs> divxInputs;  // what that answer was read from
    std::optional<rcv::StructC> structC;   // WMV3: STRUCT_C as enc_slm_bs wrote it
    bool video = false;
    uint32_t width = 0;  // video only
    uint32_t height = 0;
};

struct FileReport {
    std::string path;
    std::string container;
    std::vector<TrackReport> tracks;
    std::optional<std::string> error;  // the file could not be probed
};

// The count of files, tracks and answers under a text report.
struct Totals {
    size_t files = 0, tracks = 0, misses = 0, failed = 0;
    size_t divxSupported = 0, divxRefused = 0;

    void add(const FileReport& file);
};

}  // namespace quendra_tool
