// SPDX-License-Identifier: Apache-2.0
#include "StandardOutput.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Failure.h"
#include "Text.h"

namespace quendra_tool {

void emit(const std::string& text) {
    const char* data = text.data();
    size_t size = text.size();
    // write may take only part of the text: if 4 of 10 bytes go out, the next turn starts at byte
    // 4 with 6 left.
    while (size > 0) {
        ssize_t n = write(STDOUT_FILENO, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Failure(kFailed,
                          std::string("cannot write to standard output: ") + strerror(errno));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void holdStandardDescriptors() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // Opened the wrong way round on purpose: a write to standard output then fails with
        // EBADF, just as it would on the closed descriptor.
        int held = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        // open gives the lowest free number, so walking up from 0 normally yields fd itself, which
        // must then stay open.
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

std::optional<std::string> binaryOutputRefused() {
    if (!isatty(STDOUT_FILENO)) return std::nullopt;
    return std::string("it is a terminal (expected a file or a pipe: > out.rcv, | ffprobe -)");
}

bool standardOutputIsStream() {
    // The seek fails on a pipe or socket; with O_APPEND it succeeds, but writes still land at the
    // end.
    return lseek(STDOUT_FILENO, 0, SEEK_CUR) < 0 || (fcntl(STDOUT_FILENO, F_GETFL) & O_APPEND) != 0;
}

Result<void> PipedOutput::open() {
    const char* tmp = getenv("TMPDIR");
    // An unset, empty or relative TMPDIR falls back to /tmp.
    const std::string where = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    mFd.reset(::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (mFd < 0) {
        return Result<void>::failure("no scratch file in " + quotedName(where) + " (" +
                                             strerror(errno) +
                                             ") to make it whole in before the "
                                             "pipe gets it",
                                     FailureKind::kNotDone);
    }
    return Result<void>::ok();
}

void PipedOutput::write(const void* data, size_t size) {
    writeAt(static_cast<off_t>(mWritten), data, size);
    // Only write moves the end on; writeAt patches bytes in place, and commit copies just mWritten
    // bytes.
    if (mError == 0) mWritten += size;
}

void PipedOutput::writeAt(off_t offset, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (mError == 0 && size > 0) {
        const ssize_t n = pwrite(mFd, bytes, size, offset);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes would loop for ever, so it counts as EIO.
        if (n <= 0) {
            mError = n < 0 ? errno : EIO;
            break;
        }
        bytes += n, size -= static_cast<size_t>(n), offset += n;
    }
}

Result<void> PipedOutput::commit() {
    if (mError != 0) return Result<void>::failure(strerror(mError), FailureKind::kNotDone);
    struct stat st;
    if (fstat(mFd, &st) != 0) return Result<void>::failure(strerror(errno), FailureKind::kNotDone);
    char buffer[64 << 10];
    for (off_t at = 0; at < st.st_size;) {
        const ssize_t n = pread(mFd, buffer, sizeof(buffer), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return Result<void>::failure(n < 0 ? strerror(errno) : "the scratch file shrank",
                                         FailureKind::kNotDone);
        emit(std::string(buffer, static_cast<size_t>(n)));
        at += n;
    }
    return Result<void>::ok();
}

}  // namespace quendra_tool
