// SPDX-License-Identifier: Apache-2.0
#include "InputFile.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

namespace quendra_tool {
namespace {

// "http://host/x.asf", "file:w.asf": a name that is not a file here but reads as a URL.
bool looksLikeUrl(const std::string& path) {
    const size_t colon = path.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = path[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

Result<android::base::unique_fd> openInput(const std::string& path) {
    // Non-blocking, so that neither a FIFO without a writer nor a file that has turned into one
    // since a walk saw it holds the tool up in open().
    android::base::unique_fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT && looksLikeUrl(path)) {
            return Result<android::base::unique_fd>::failure(
                    "not a local file (no file has this name, and a URL is never read: PATH "
                    "names a file)");
        }
        return Result<android::base::unique_fd>::failure(strerror(error));
    }
    return fd;
}

Result<void> InputFile::open(const std::string& path, FileKind kind) {
    Result<android::base::unique_fd> fd = openInput(path);
    if (!fd) return Result<void>::failure(fd.reason());
    return adopt(std::move(*fd), kind);
}

Result<void> InputFile::adopt(android::base::unique_fd fd, FileKind kind) {
    mFd = std::move(fd);
    return check(kind);
}

Result<void> InputFile::check(FileKind kind) {
    if (fstat(mFd.get(), &mStatus) != 0) return Result<void>::failure(strerror(errno));
    if (kind == FileKind::kRegularOnly && !S_ISREG(mStatus.st_mode)) {
        return Result<void>::failure("not a regular file");
    }
    if (S_ISDIR(mStatus.st_mode)) return Result<void>::failure(strerror(EISDIR));
    mSeekable = S_ISREG(mStatus.st_mode) || S_ISBLK(mStatus.st_mode);
    // A FIFO opened before its writer reads as ended (0) until the writer comes; poll() waits
    // for data or for the writer to go.
    mWaitFirst = S_ISFIFO(mStatus.st_mode) || S_ISSOCK(mStatus.st_mode) || S_ISCHR(mStatus.st_mode);
    return Result<void>::ok();
}

ssize_t InputFile::readSome(void* buffer, size_t size) {
    bool wait = mWaitFirst;
    while (true) {
        if (mDeadline.passed()) {
            mTimedOut = true;
            return -ETIMEDOUT;
        }
        if (wait) {
            struct pollfd ready = {mFd.get(), POLLIN, 0};
            const int n = poll(&ready, 1, mDeadline.pollTimeout());
            if (n < 0 && errno != EINTR) return -errno;
            if (n <= 0) continue;  // interrupted, or the deadline's turn to say
        }
        const ssize_t n = ::read(mFd.get(), buffer, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return -errno;
        wait = true;
    }
}

std::string InputFile::reason(ssize_t error) const {
    if (error == -ETIMEDOUT && mTimedOut) return mDeadline.reason();
    return strerror(static_cast<int>(-error));
}

int64_t InputFile::seekTo(int64_t offset, int whence) {
    if (!mSeekable) return -ESPIPE;
    const off_t at = lseek(mFd.get(), offset, whence);
    return at < 0 ? -errno : at;
}

int64_t InputFile::size() const {
    struct stat st;
    if (fstat(mFd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return st.st_size;
}

}  // namespace quendra_tool
