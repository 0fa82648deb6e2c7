#include "FfmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <stdio.h>
#include <unistd.h>

#include <string>

#include "Text.h"

namespace quendra_tool {
namespace {

thread_local std::string tFile;  // the file this thread reads, quoted, or empty

void printLine(void* context, int level, const char* fmt, va_list args) {
    if (level > av_log_get_level()) return;
    char line[1024];
    // Whether this thread's next message starts a line, and so gets the context's prefix.
    thread_local int prefix = 1;
    const bool starts = prefix != 0;
    av_log_format_line2(context, level, fmt, args, line, sizeof(line), &prefix);
    std::string text = line;
    const bool ends = !text.empty() && text.back() == '\n';
    if (ends) text.pop_back();
    text = (tFile.empty() || !starts ? "" : tFile + ": ") + printableMessage(text) +
           (ends ? "\n" : "");
    // One write a line, so that lines of several threads do not interleave.
    (void)!write(STDERR_FILENO, text.data(), text.size());
}

// Demuxers call av_log for every packet at trace level: with nothing shown, not even the level
// test is paid for.
void dropLine(void*, int, const char*, va_list) {}

}  // namespace

FfmpegLogFile::FfmpegLogFile(const std::string& path) {
    tFile = quotedName(path);
}

FfmpegLogFile::~FfmpegLogFile() {
    tFile.clear();
}

void showFfmpegLog(bool show) {
    av_log_set_level(show ? AV_LOG_INFO : AV_LOG_QUIET);
    av_log_set_callback(show ? printLine : dropLine);
}

}  // namespace quendra_tool
