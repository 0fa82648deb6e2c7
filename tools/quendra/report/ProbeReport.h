// SPDX-License-Identifier: Apache-2.0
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
// Values only: the table of fields (ReportFields.h) says how each crosses from the parser and
// how each format shows it.
struct TrackReport {
    int index = 0;
    std::string kind;                 // "video", "audio", ...
    std::optional<uint32_t> codecId;  // none where the container stores no identifier
    std::optional<std::string> mime;  // FourCC2MIME's answer, when it was asked
    // Whether the library logged its line for an unknown identifier; none where it was not
    // asked (the container stores no identifier).
    std::optional<bool> miss;
    std::optional<bool> divxSupported;     // for the six DivX codes
    std::optional<DivxInputs> divxInputs;  // what that answer was read from
    std::optional<rcv::StructC> structC;   // WMV3: STRUCT_C as enc_slm_bs wrote it
    std::optional<uint32_t> width;         // video only
    std::optional<uint32_t> height;
    // What the container says of the track, as ffprobe shows it; none where it says nothing.
    std::optional<std::string> codec;     // FFmpeg's codec name: "wmv3", "pcm_s16le"
    std::optional<double> duration;       // seconds
    std::optional<int64_t> bitRate;       // bits per second
    std::optional<double> frameRate;      // video: the average frame rate, frames per second
    std::optional<int> sampleRate;        // audio, in Hz
    std::optional<int> channels;          // audio
    std::optional<std::string> language;  // the container's language tag ("eng")
};

struct FileReport {
    std::string path;
    std::optional<std::string> container;  // FFmpeg's name for the format; none where unread
    std::optional<double> duration;        // seconds, where the container or its tracks say
    std::optional<int64_t> bitRate;        // bits per second, the file's size over its duration
    std::vector<TrackReport> tracks;
    std::optional<std::string> error;  // the file could not be probed
    // What is wrong with a file that was read all the same: an RCV file cut at a record's end,
    // short of its NUMFRAMES.
    std::optional<std::string> problem;
};

// The count of files, tracks and answers under a text report.
struct Totals {
    size_t files = 0, tracks = 0, misses = 0, failed = 0;
    size_t divxSupported = 0, divxRefused = 0;

    void add(const FileReport& file);
};

}  // namespace quendra_tool
