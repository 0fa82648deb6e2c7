// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <vector>

namespace quendra_tool {

// Writes to a descriptor through a buffer, with big blocks going out uncopied: a frame's record
// header and its payload cost one writev() and no memcpy. The first error is kept and what
// follows is dropped.
class BufferedWriter {
  public:
    // |fd| stays the caller's. |origin| is where the output starts in it: a descriptor shared
    // with the shell (/dev/stdout) may stand past 0.
    void attach(int fd, off_t origin);
    // Reserves the file's blocks ahead of the writes, |chunk| bytes at a time, past its end
    // (FALLOC_FL_KEEP_SIZE): the file system then allocates once a chunk instead of once a page.
    // A file system that cannot is written without. What is reserved past the last byte stays
    // the file's until it is cut at its size (OutputFile::commit).
    void preallocate(off_t chunk) { mChunk = chunk; }

    void write(const void* data, size_t size);
    // The buffers of |iov| in order, in one writev() with what the buffer holds before them:
    // |count| is below the system's limit of buffers a call.
    void writeGathered(const struct iovec* iov, size_t count);
    // Rewrites |size| bytes at |offset| of the output, at or before what write() has written.
    void writeAt(off_t offset, const void* data, size_t size);
    // Writes out what the buffer holds.
    void flush();

    int error() const { return mError; }
    void fail(int error) {
        if (mError == 0) mError = error;
    }
    uint64_t written() const { return mWritten; }

  private:
    void flushWith(const void* more, size_t moreSize);

    void reserve();

    int mFd = -1;
    off_t mOrigin = 0;
    off_t mChunk = 0;     // 0: no reservation
    off_t mReserved = 0;  // reserved up to here
    std::vector<unsigned char> mBuffer;
    std::vector<struct iovec> mGather;
    uint64_t mWritten = 0;
    int mError = 0;
};

}  // namespace quendra_tool
