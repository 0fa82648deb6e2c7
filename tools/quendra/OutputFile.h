#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quendra_tool {

// An output path written the way a shell user expects of `>`, with one difference for regular
// files: they are written whole or not at all.
//
// - A symlink is followed to its final target; the link itself stays.
// - A target that is not a regular file (a character device such as /dev/null or /dev/full, a
//   FIFO, a terminal) is opened and written in place, never replaced. /dev/stdout and the other
//   names of the process's own descriptors are written through that descriptor.
// - A regular file, or a path that does not exist yet, is written to a temporary file in the
//   target's own directory (".quendra-tmp-XXXXXX"), synced, then renamed over the target. A file
//   that is replaced keeps its mode, and its owner where the process may set it. A file the user
//   may not write is refused as `>` would refuse it, and left unchanged.
//
// Writes are buffered; the first error is kept and reported by commit(). An OutputFile destroyed
// without a successful commit() removes its temporary file, and so does SIGINT or SIGTERM while
// one is open.
class OutputFile {
  public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens |path|. Returns the reason as one phrase on failure ("Permission denied", or one that
    // names the directory when the directory is the cause).
    std::string open(const std::string& path);

    // Whether bytes already written may be rewritten with writeAt(): true for a temporary file,
    // and for a target opened in place that can seek (a device like /dev/null); false for a pipe.
    bool seekable() const { return mSeekable; }

    void write(const void* data, size_t size);
    // Rewrites |size| bytes at |offset| of the output, at or before what write() has written.
    void writeAt(off_t offset, const void* data, size_t size);
    uint64_t written() const { return mWritten; }
    // A write has failed: what follows is dropped, and commit() reports the first error.
    bool failed() const { return mError != 0; }

    // Flushes, syncs and renames the temporary file over the target. Returns the reason on
    // failure, in which case the target is left as it was (or, for a target written in place,
    // as far as it got).
    std::string commit();

  private:
    void flush();
    void fail(int error);
    void discard();

    int mFd = -1;
    bool mSeekable = false;
    off_t mOrigin = 0;  // where the file starts in the descriptor: a shared one may be past 0
    std::string mTarget;
    std::string mTemporary;  // empty for a target written in place
    std::vector<unsigned char> mBuffer;
    uint64_t mWritten = 0;
    int mError = 0;
};

}  // namespace quendra_tool
