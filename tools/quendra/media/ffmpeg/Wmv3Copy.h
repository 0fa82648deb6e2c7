// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <optional>

#include "MediaReader.h"
#include "RcvWriter.h"
#include "Result.h"

namespace quendra_tool {

// The track rcv writes: the one asked for by index, or the first WMV3 video track. A track that
// cannot be written (none, VC-1 Advanced profile, not WMV3, a frame size of 0 or past the
// header's signed fields, less than STRUCT_C's four bytes of private data) is refused with the
// reason, which names the track.
Result<const MediaTrack*> chooseWmv3Track(const MediaReader& reader, std::optional<uint32_t> index);

// Writes |track|'s packets as frame records: each packet's size, key flag, presentation time in
// milliseconds from the file's start (the decode time where the container gives no other) and
// bytes. Input that cannot be written (damaged, too many frames, a
// frame too large) is refused with the reason; a failing sink is left for its owner to report.
Result<void> copyWmv3Track(MediaReader& reader, const MediaTrack& track, rcv::FrameSink& writer);

}  // namespace quendra_tool
