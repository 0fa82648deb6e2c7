#include "BufferedWriter.h"

#include <errno.h>
#include <sys/uio.h>
#include <unistd.h>

namespace quendra_tool {
namespace {

constexpr size_t kBufferSize = 256 << 10;
// A block at least this large goes out uncopied, in one writev with the bytes buffered before it.
constexpr size_t kDirectWrite = 64 << 10;

// Writes all of |iov|, resuming after a short write. Returns 0 or the errno.
int writeAll(int fd, struct iovec* iov, int count) {
    while (count > 0) {
        if (iov->iov_len == 0) {
            ++iov, --count;
            continue;
        }
        const ssize_t n = writev(fd, iov, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (size_t left = static_cast<size_t>(n); left > 0;) {
            const size_t step = left < iov->iov_len ? left : iov->iov_len;
            iov->iov_base = static_cast<char*>(iov->iov_base) + step;
            iov->iov_len -= step;
            left -= step;
            if (iov->iov_len == 0) ++iov, --count;
        }
    }
    return 0;
}

}  // namespace

void BufferedWriter::attach(int fd, off_t origin) {
    mFd = fd;
    mOrigin = origin;
}

void BufferedWriter::flushWith(const void* more, size_t moreSize) {
    struct iovec iov[2] = {{mBuffer.data(), mBuffer.size()}, {const_cast<void*>(more), moreSize}};
    if (mError == 0 && mFd >= 0) fail(writeAll(mFd, iov, 2));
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
