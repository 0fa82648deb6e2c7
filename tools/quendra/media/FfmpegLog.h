#pragma once

#include <string>

namespace quendra_tool {

// FFmpeg's own log: silent, or with |show| on stderr, each line as printableMessage() writes it,
// since a demuxer's message may quote any byte of the file it reads.
void showFfmpegLog(bool show);

// While one lives, FFmpeg's lines on this thread name the file it reads, since a parser reads
// many files at once and its lines reach the user through the front end.
class FfmpegLogFile {
  public:
    explicit FfmpegLogFile(const std::string& path);
    ~FfmpegLogFile();
    FfmpegLogFile(const FfmpegLogFile&) = delete;
    FfmpegLogFile& operator=(const FfmpegLogFile&) = delete;
};

}  // namespace quendra_tool
