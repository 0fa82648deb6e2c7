// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "MediaInput.h"
#include "MediaReader.h"

namespace quendra_tool {

// Any file the tool's own readers do not claim, read by FFmpeg's demuxers (MediaReader), which
// decide what it is from its content.

// What the container says of one track: its kind, the identifier it stores, its frame size,
// and for a WMV3 track STRUCT_C as dec_slm and enc_slm_bs carry it.
TrackReport trackFacts(const MediaTrack& track);

// The report for a reader whose headers have been read: the tracks' facts, not yet the
// library's answers.
FileReport reportTracks(const MediaReader& reader, const std::string& path);

// FFmpeg claims every file: its own probe then says whether it reads it.
bool claimsAnything(const uint8_t* start, size_t size);

// Opens |source| with FFmpeg's demuxers, its headers read (and as much of its streams' start as
// |use| needs), or says why not: the demuxer's reason.
Result<std::unique_ptr<MediaInput>> openFfmpegInput(ByteSource& source, const std::string& name,
                                                    const Deadline& deadline, InputUse use);

}  // namespace quendra_tool
