// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>

#include "ByteSource.h"
#include "Deadline.h"
#include "MediaReader.h"
#include "RcvFormat.h"
#include "RcvReader.h"
#include "Result.h"

namespace quendra_tool {

// An input as every media command opens it. By its content, never its name, an RCV file goes to
// the tool's own reader, which keeps each frame's time word (FFmpeg's vc1test demuxer would
// count them anew), and anything else to FFmpeg's demuxers: probe, rcv and the media fuzzer take
// every file the same way, and the RCV reader's verdict is the one vc1 --from gives.
struct MediaInput {
    std::unique_ptr<rcv::RcvReader> rcv;  // an RCV file, its header read into |header|
    rcv::StoredHeader header;
    std::unique_ptr<MediaReader> media;  // any other file, its headers read
};

// Opens |source| as above, or says why it cannot be read: the RCV reader's reason, or the
// demuxer's. |name|, |deadline| and |depth| are MediaReader::open's.
Result<MediaInput> openMediaInput(ByteSource& source, const std::string& name,
                                  const Deadline& deadline = {},
                                  MediaReader::Depth depth = MediaReader::Depth::kHeaders);

}  // namespace quendra_tool
