// SPDX-License-Identifier: Apache-2.0
#include "ByteSource.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace quendra_tool {

ssize_t ByteSource::readBytes(void* buffer, size_t size) {
    // Kept bytes are not topped up from the source: with 10 left, a read of 100 returns 10.
    if (mPeekedAt < mPeeked.size()) {
        const size_t n = std::min(size, mPeeked.size() - mPeekedAt);
        memcpy(buffer, mPeeked.data() + mPeekedAt, n);
        mPeekedAt += n;
        return static_cast<ssize_t>(n);
    }
    return readSome(buffer, size);
}

Result<size_t> ByteSource::read(void* buffer, size_t size) {
    const ssize_t n = readBytes(buffer, size);
    if (n < 0) return Result<size_t>::failure(reason(n));
    return static_cast<size_t>(n);
}

Result<std::vector<uint8_t>> ByteSource::peek(size_t size) {
    // What an earlier peek kept is given again first, then read on to |size|.
    std::vector<uint8_t> kept(mPeeked.begin() + static_cast<ptrdiff_t>(mPeekedAt), mPeeked.end());
    while (kept.size() < size) {
        const size_t at = kept.size();
        kept.resize(size);
        const ssize_t n = readSome(kept.data() + at, size - at);
        if (n < 0) {
            // Cuts off the unfilled tail, so bytes read before the error are still given to the
            // next read.
            kept.resize(at);
            mPeeked = kept;
            mPeekedAt = 0;
            return Result<std::vector<uint8_t>>::failure(reason(n));
        }
        kept.resize(at + static_cast<size_t>(n));
        if (n == 0) break;
    }
    mPeeked = kept;
    mPeekedAt = 0;
    return kept;
}

int64_t ByteSource::seek(int64_t offset, int whence) {
    // Where the source stands for its reader is behind where it has read to by what peek()
    // kept.
    const int64_t kept = static_cast<int64_t>(mPeeked.size() - mPeekedAt);
    // After a peek of 16 bytes and a read of 4, 12 are kept: a move by 0 becomes -12 and lands on
    // 4.
    if (whence == SEEK_CUR) offset -= kept;
    const int64_t at = seekTo(offset, whence);
    if (at >= 0) {
        mPeeked.clear();
        mPeekedAt = 0;
    }
    return at;
}

std::string ByteSource::reason(ssize_t error) const {
    return strerror(static_cast<int>(-error));
}

}  // namespace quendra_tool
