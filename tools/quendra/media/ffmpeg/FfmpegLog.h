// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace quendra_tool {

// FFmpeg's own log: silent, or with |show| on stderr, each line as printableMessage() writes it,
// since a demuxer's message may quote any byte of the file it reads.
void showFfmpegLog(bool show);

// What FFmpeg says on this thread while one file is read: its last error line, the most
// specific reason a reader gives for a failure ("EBML header parsing failed" where the error
// code says only "Invalid data found when processing input"), and the file's name, which
// starts each line the log shows. One file at a time on a thread; the innermost counts.
class FfmpegMessages {
  public:
    FfmpegMessages();
    ~FfmpegMessages();
    FfmpegMessages(const FfmpegMessages&) = delete;
    FfmpegMessages& operator=(const FfmpegMessages&) = delete;

    // The file the lines are about, as a message names it.
    void setName(const std::string& name) { mName = name; }
    const std::string& name() const { return mName; }
    // The last error line since clear(), printable, without its "[demuxer @ 0x...]" prefix.
    const std::string& lastError() const { return mLastError; }
    void clear() { mLastError.clear(); }
    void keep(std::string line) { mLastError = std::move(line); }

  private:
    FfmpegMessages* mPrevious;
    std::string mName;
    std::string mLastError;
};

}  // namespace quendra_tool
