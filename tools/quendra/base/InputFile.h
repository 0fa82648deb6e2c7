// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/unique_fd.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "ByteSource.h"
#include "Deadline.h"
#include "Result.h"

namespace quendra_tool {

// What a file named on the command line may be, and what one found by a walk may be.
enum class FileKind {
    kAsGiven,      // read as it stands: a FIFO or a device is read too
    kRegularOnly,  // a regular file, else refused without waiting: a walk passes over the rest
};

// Opens |path| for reading, the way InputFile opens: without waiting, and with a name that reads
// as a URL refused as not a local file. What the file is, InputFile checks once it has it.
Result<android::base::unique_fd> openInput(const std::string& path);

// A local file read by the tool itself. A path is always a file, never a URL, and every
// character of a name is just a character. Opening never waits: a FIFO with no writer yet opens
// at once, and its reads wait instead, with poll(), for as long as the deadline leaves.
class InputFile : public ByteSource {
  public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens |path| for reading, without reading from it.
    Result<void> open(const std::string& path, FileKind kind = FileKind::kAsGiven);
    // Takes a descriptor opened elsewhere, read-only and non-blocking, as open() would.
    Result<void> adopt(android::base::unique_fd fd, FileKind kind = FileKind::kAsGiven);

    int fd() const { return mFd.get(); }
    // The open file's status: what an output must not be.
    const struct stat& status() const { return mStatus; }

    void setDeadline(const Deadline& deadline) { mDeadline = deadline; }
    // Whether a read gave up at the deadline.
    bool timedOut() const { return mTimedOut; }

    bool seekable() const override { return mSeekable; }
    // The size of a regular file, or -1.
    int64_t size() const override;
    // A failed read in words: "gave up after 60 s" past the deadline.
    std::string reason(ssize_t error) const override;

  protected:
    // Up to |size| bytes: how many (0 at the end), or -errno; -ETIMEDOUT past the deadline.
    ssize_t readSome(void* buffer, size_t size) override;
    int64_t seekTo(int64_t offset, int whence) override;

  private:
    Result<void> check(FileKind kind);

    android::base::unique_fd mFd;
    struct stat mStatus = {};
    bool mSeekable = false;
    bool mWaitFirst = false;  // a FIFO, socket or device: poll before each read
    Deadline mDeadline;
    bool mTimedOut = false;
};

}  // namespace quendra_tool
