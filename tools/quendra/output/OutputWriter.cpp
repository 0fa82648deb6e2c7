// SPDX-License-Identifier: Apache-2.0
#include "OutputWriter.h"

namespace quendra_tool {

// The scratch file's blocks are reserved this far ahead of its writes, and what is left past its
// end goes before it takes the target's place: ext4 otherwise allocates a large output a page at
// a time (bench/README.md has what the reservation saves).
constexpr off_t kPreallocation = 32 << 20;

OutputWriter::OutputWriter(const OutputWrites& writes) {
    mWriter.attach(writes.fd, writes.origin);
    if (writes.reserve) mWriter.preallocate(kPreallocation);
}

int OutputWriter::finish() {
    mWriter.flush();
    return mWriter.error();
}

}  // namespace quendra_tool
