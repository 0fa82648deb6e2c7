// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

namespace quendra_tool {

// The codec identifier a track of |demuxer| (FFmpeg's name for the container, AVInputFormat's
// name) stores as |codecTag|, where it is of the kinds the library answers for: a RIFF/WAVE
// format tag, the FourCC of a BITMAPINFOHEADER, an MP4/QuickTime sample entry type, or one of
// RealMedia's codec FourCCs. Nothing where the container stores none, or one of another kind: a
// PMT's stream type in MPEG-TS is no FourCC, and a device's MPEG-TS reader never asks the
// library about it.
std::optional<uint32_t> libraryIdentifier(const char* demuxer, uint32_t codecTag);

// The containers whose identifiers the library is asked for, by FFmpeg's names, in the table's
// order: for the help and the manual.
std::vector<std::string> containersWithLibraryIdentifiers();

}  // namespace quendra_tool
