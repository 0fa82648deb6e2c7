// SPDX-License-Identifier: Apache-2.0
#include "BufferedWriter.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "WriteAll.h"

namespace quendra_tool {
namespace {

// The buffer for small writes (frame records' headers, small frames), chosen by measurement
// (bench/media sweep).
#ifndef QUENDRA_WRITE_BUFFER_KB
#define QUENDRA_WRITE_BUFFER_KB 64
#endif
constexpr size_t kBufferSize = QUENDRA_WRITE_BUFFER_KB << 10;
// A block at least this large goes out uncopied, in one writev with the bytes buffered before it.
constexpr size_t kDirectWrite = kBufferSize / 4;

}  // namespace

void BufferedWriter::attach(int fd, off_t origin) {
    mFd = fd;
    mOrigin = origin;
}

void BufferedWriter::reserve() {
    // Where this flush leaves the file's end: everything written counts already.
    const off_t end = mOrigin + static_cast<off_t>(mWritten);
    while (mChunk > 0 && end > mReserved) {
        if (fallocate(mFd, FALLOC_FL_KEEP_SIZE, mReserved, mChunk) != 0) {
            mChunk = 0;  // not here: the writes allocate as they go
            return;
        }
        mReserved += mChunk;
    }
}

void BufferedWriter::flushWith(const void* more, size_t moreSize) {
    struct iovec iov[2] = {{mBuffer.data(), mBuffer.size()}, {const_cast<void*>(more), moreSize}};
    if (mError == 0 && mFd >= 0) {
        reserve();
        fail(writeAll(mFd, iov, 2));
    }
    mBuffer.clear();
}

void BufferedWriter::flush() {
    flushWith(nullptr, 0);
}

void BufferedWriter::write(const void* data, size_t size) {
    mWritten += size;
    if (mError != 0) return;
    if (size >= kDirectWrite) return flushWith(data, size);
    if (mBuffer.size() + size > kBufferSize) flush();
    if (mBuffer.capacity() < kBufferSize) mBuffer.reserve(kBufferSize);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    mBuffer.insert(mBuffer.end(), bytes, bytes + size);
}

void BufferedWriter::writeGathered(const struct iovec* iov, size_t count) {
    for (size_t i = 0; i < count; ++i) mWritten += iov[i].iov_len;
    if (mError != 0) return;
    mGather.clear();
    if (!mBuffer.empty()) mGather.push_back({mBuffer.data(), mBuffer.size()});
    mGather.insert(mGather.end(), iov, iov + count);
    if (mFd >= 0) {
        reserve();
        fail(writeAll(mFd, mGather.data(), static_cast<int>(mGather.size())));
    }
    mBuffer.clear();
}

void BufferedWriter::writeAt(off_t offset, const void* data, size_t size) {
    flush();
    if (mError != 0) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = pwrite(mFd, bytes, size, mOrigin + offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        bytes += n;
        offset += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace quendra_tool
