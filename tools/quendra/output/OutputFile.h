// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/unique_fd.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "ByteSink.h"
#include "OutputWriter.h"
#include "ReplacePolicy.h"
#include "Result.h"
#include "TargetPath.h"

namespace quendra_tool {

// What a command asks of its output path, beyond what a redirect gives.
struct OutputRules {
    bool mustSeek = false;  // it goes back with writeAt(): rcv puts the frame count in at the end
    bool sync = false;      // --sync: the file and its folder are on disk before commit() returns
    const struct stat* input = nullptr;  // the file the command reads, which it must not replace
};

// An output path written as docs/output-files.md says: the way a shell user expects of
// `>`, except that a regular file is written whole or not at all, and that whatever can be
// refused is refused by open(), before the command reads its input.
//
// The output is made complete in a scratch file first: an O_TMPFILE file in the target's folder,
// which has no name until the end, so that nothing is left behind whatever ends the process.
// Then it takes the target's place as ReplacePolicy.h says: linked in as a new file, renamed over
// the old one where that keeps what the file is, or copied into the old file in place. A device,
// a FIFO and the tool's own standard output are written directly.
class OutputFile : public ByteSink {
  public:
    OutputFile() = default;
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens |path|, or says why not in one phrase ("Permission denied", or one that names the
    // folder when the folder is the cause).
    Result<void> open(const std::string& path, const OutputRules& rules = {});

    void write(const void* data, size_t size) override { mWriter.write(data, size); }
    void writeGathered(const struct iovec* iov, size_t count) override {
        mWriter.writeGathered(iov, count);
    }
    void writeAt(off_t offset, const void* data, size_t size) override {
        mWriter.writeAt(offset, data, size);
    }
    bool failed() const override { return mWriter.failed(); }
    uint64_t written() const override { return mWriter.written(); }

    // Puts the finished output in the target's place (syncing under --sync). Says why on
    // failure, in which case the target is left as it was; only a copy in place that fails
    // part way (a full disk) leaves it part written, and the reason says so. The bytes are this
    // process's writes, or another's through writes() (OutputWriter.h), which has ended: its
    // file is only given its mode, owner and place here.
    Result<void> commit();

    // What a process that only writes the output is handed: the scratch file, or a device, a
    // FIFO or standard output written in place; never the folder or the file it replaces.
    OutputWrites writes() const;

  private:
    // The five kinds of target open() takes: a descriptor named by a path (/dev/stdout, /dev/fd/N,
    // /proc/PID/fd/N); a device or a FIFO, written in place; an existing regular file, replaced by
    // the output or written over in place; and a new file.
    Result<void> openNamedDescriptor(const std::string& openFile);
    Result<void> openDeviceOrFifo(const struct stat& st);
    Result<void> openOverFile(const struct stat& st);
    Result<void> openNewFile();
    // Writes straight to |fd| once it is known not to be the input, emptying a regular file
    // first where |truncate| (as a redirect's O_TRUNC).
    Result<void> openDirect(int fd, bool truncate);
    // Refuses the input file under any name: |st| is what the output's name led to.
    Result<void> notTheInput(const struct stat& st) const;
    // The scratch file in the target's folder, which takes its place at the end.
    Result<void> openScratch();
    // One elsewhere ($TMPDIR), for a target written in place whose folder takes no new file.
    Result<void> openScratchElsewhere();
    Result<void> linkInto(const std::string& name, bool replace);
    Result<void> copyInPlace();
    Result<void> syncFolder();
    // Frees the blocks reserved past the scratch file's end: 0 or the errno.
    int trimReserved();
    void discard();

    OutputRules mRules;
    TargetPath mTarget;
    Replacement mReplacement = Replacement::kCreate;
    bool mDirect = false;                  // written straight to the target: a device, a FIFO
    off_t mOrigin = 0;                     // where the output starts in mFd
    android::base::unique_fd mFd;          // where the writes go
    android::base::unique_fd mTargetFd;    // the file to replace, opened for writing
    android::base::unique_fd mSyncFolder;  // the folder, readable, for fsync under --sync
    std::string mScratchName;              // a named scratch file in the folder, or empty
    RedirectMode mRedirectMode;            // for a named scratch file that makes a new file
    OutputWriter mWriter;
};

}  // namespace quendra_tool
