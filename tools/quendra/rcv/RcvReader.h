// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "ByteSource.h"
#include "RcvFormat.h"
#include "Result.h"

namespace quendra_tool {
namespace rcv {

// Whether |source| starts as an RCV file does (startsAsRcv), looked at without using its bytes
// up: the reader that takes it from there gets them all.
Result<bool> startsAsRcv(ByteSource& source);

// An RCV file read from its start, record by record, as it was written. It is read, never
// mapped: a file cut short while it is read is found truncated, not a fault.
class RcvReader {
  public:
    explicit RcvReader(ByteSource& source) : mSource(source) {}

    // The sequence-layer header, or why the file is not an RCV file.
    Result<StoredHeader> readHeader();

    // The next frame record, with its bytes in |payload| (or passed over where it is null):
    // true, false at the end of the file, or why not: a read error, or the file ending inside
    // the record (then truncated() says so).
    Result<bool> next(FrameRecord* record, std::vector<uint8_t>* payload);

    uint64_t records() const { return mRecords; }  // whole records read so far
    bool truncated() const { return mTruncated; }

  private:
    // Up to |size| bytes into |out| (or passed over when null): how many, fewer at the end.
    Result<size_t> take(uint8_t* out, size_t size);

    ByteSource& mSource;
    std::vector<uint8_t> mBuffer;
    size_t mBegin = 0;
    size_t mEnd = 0;
    bool mEnded = false;
    uint64_t mRecords = 0;
    bool mTruncated = false;
};

}  // namespace rcv
}  // namespace quendra_tool
