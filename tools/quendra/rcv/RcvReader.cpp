// SPDX-License-Identifier: Apache-2.0
#include "RcvReader.h"

#include <string.h>

#include <algorithm>

namespace quendra_tool {
namespace rcv {
namespace {

// Reads an RCV file front to back from a ByteSource and tells a clean end from one inside a header
// or record. Both readHeader() and next() use up bytes through take(), so the header has to be
// read first, then the records in order. take() keeps the unread bytes between mBegin and mEnd and
// stops asking the source once a read has given nothing. startsAsRcv() only peeks and can run
// before them.
constexpr size_t kBufferSize = 64 << 10;

}  // namespace

Result<bool> startsAsRcv(ByteSource& source) {
    Result<std::vector<uint8_t>> start = source.peek(kStructCOffset);
    if (!start) return Result<bool>::failure(start.reason());
    return startsAsRcv(start->data(), start->size());
}

Result<size_t> RcvReader::take(uint8_t* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        // The source is read only once the buffer is empty, so a direct read of a large payload
        // cannot overtake buffered bytes.
        if (mBegin == mEnd) {
            if (mEnded) break;
            // Large payloads skip the buffer: they are read straight to where they go.
            if (out != nullptr && size - got >= kBufferSize) {
                Result<size_t> n = mSource.read(out + got, size - got);
                if (!n) return n;
                if (*n == 0) mEnded = true;
                got += *n;
                continue;
            }
            mBuffer.resize(kBufferSize);
            Result<size_t> n = mSource.read(mBuffer.data(), mBuffer.size());
            if (!n) return n;
            mBegin = 0;
            mEnd = *n;
            if (*n == 0) mEnded = true;
            continue;
        }
        const size_t step = std::min(size - got, mEnd - mBegin);
        if (out != nullptr) memcpy(out + got, mBuffer.data() + mBegin, step);
        mBegin += step;
        got += step;
    }
    return got;
}

Result<StoredHeader> RcvReader::readHeader() {
    std::vector<uint8_t> bytes(kStructCOffset);
    Result<size_t> got = take(bytes.data(), bytes.size());
    if (!got) return Result<StoredHeader>::failure(got.reason());
    Result<size_t> size = storedHeaderSize(bytes.data(), *got);
    if (!size) return Result<StoredHeader>::failure(size.reason());
    bytes.resize(*size);
    got = take(bytes.data() + kStructCOffset, *size - kStructCOffset);
    if (!got) return Result<StoredHeader>::failure(got.reason());
    // The count really read is passed on, so a header cut after 28 of 36 bytes is refused rather
    // than parsed with zeros in its tail.
    return parseStoredHeader(bytes.data(), kStructCOffset + *got);
}

Result<bool> RcvReader::next(FrameRecord* record, std::vector<uint8_t>* payload) {
    uint8_t head[kFrameRecordHeaderSize];
    Result<size_t> got = take(head, sizeof(head));
    if (!got) return Result<bool>::failure(got.reason());
    // No bytes at all is the clean end; one to seven fall through to the truncation below.
    if (*got == 0) return false;
    if (*got == sizeof(head)) {
        *record = readFrameRecordHeader(head);
        if (payload != nullptr) payload->resize(record->size);
        got = take(payload != nullptr ? payload->data() : nullptr, record->size);
        if (!got) return Result<bool>::failure(got.reason());
        if (*got == record->size) {
            ++mRecords;
            return true;
        }
    }
    mTruncated = true;
    return Result<bool>::failure("the file is truncated: it ends inside frame record " +
                                 std::to_string(mRecords + 1));
}

}  // namespace rcv
}  // namespace quendra_tool
