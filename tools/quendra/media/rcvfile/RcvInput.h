// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "MediaInput.h"
#include "RcvFormat.h"

namespace quendra_tool {

// An RCV file, as the tool's own reader reads it, record by record as it was written: each frame
// keeps its size, key flag, time word and bytes (FFmpeg's vc1test demuxer would count the times
// anew), and the reader's verdict on a file is the one vc1 --from gives.

// The first bytes that tell an RCV file (RcvFormat.h's startsAsRcv).
constexpr size_t kRcvStartSize = rcv::kStructCOffset;
bool claimsRcv(const uint8_t* start, size_t size);

// Opens |source| as an RCV file: its header read, or why it is not one.
Result<std::unique_ptr<MediaInput>> openRcvInput(ByteSource& source, const std::string& name,
                                                 const Deadline& deadline, InputUse use);

}  // namespace quendra_tool
