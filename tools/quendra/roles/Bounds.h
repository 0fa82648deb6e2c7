// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include "Privileges.h"

namespace quendra_tool {

// What each child of the tool may take: two to eight times the address space and threads each
// was measured to take on folders of real files (bench/README.md, "The children's bounds"), so
// that a real file never meets its bound, and an attack that spins up memory or threads does.

// What a child writes on its standard error reaches the user up to this much for each file it
// works on, more than FFmpeg logs for any file under --verbose; then one line says how much more
// was dropped.
constexpr uint64_t kLogBytesPerFile = 1 << 20;

// probe's parser: |jobs| demuxers at once, each with its thread's stack and heap.
constexpr ResourceBounds probeParserBounds(unsigned jobs) {
    return {(1ull << 30) + uint64_t{jobs} * (128ull << 20), uint64_t{jobs} + 64};
}
// probe's walker: the walk, the reports and the files handed over.
constexpr ResourceBounds kWalkerBounds = {1ull << 30, 16};
// rcv's parser: one demuxer, which reads a file of any size a packet at a time.
constexpr ResourceBounds kRcvParserBounds = {1ull << 30, 64};
// rcv's writer: the ring, a buffer, the frame records.
constexpr ResourceBounds kWriterBounds = {1ull << 30, 16};

}  // namespace quendra_tool
