#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "ByteSink.h"
#include "Result.h"

namespace quendra_tool {

// What a command asks of its output path, beyond what a redirect gives.
struct OutputRules {
    bool mustSeek = false;  // it goes back with writeAt(): rcv puts the frame count in at the end
    bool sync = false;      // --sync: the file and its folder are on disk before commit() returns
    const struct stat* input = nullptr;  // the file the command reads, which it must not replace
};

// An output path written as the README's "Output files" says: the way a shell user expects of
// `>`, except that a regular file is written whole or not at all (through a temporary file
// renamed over it), and that whatever can be refused is refused by open(), before the command
// reads its input.
class OutputFile : public ByteSink {
  public:
    OutputFile() = default;
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens |path|, or says why not in one phrase ("Permission denied", or one that names the
    // folder when the folder is the cause).
    Result<void> open(const std::string& path, const OutputRules& rules = {});

    void write(const void* data, size_t size) override;
    void writeAt(off_t offset, const void* data, size_t size) override;
    bool failed() const override { return mError != 0; }
    uint64_t written() const override { return mWritten; }

    // Flushes and renames the temporary file over the target (syncing first under --sync).
    // Says why on failure, in which case the target is left as it was (or, for a target written
    // in place, as far as it got).
    Result<void> commit();

  private:
    Result<void> openInPlace(const struct stat& st, bool exists);
    Result<void> openTemporary(const struct stat* replaced);
    void flush(const void* more = nullptr, size_t moreSize = 0);
    void fail(int error);
    void discard();

    OutputRules mRules;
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
