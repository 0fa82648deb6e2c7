// SPDX-License-Identifier: Apache-2.0
#include "FfmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "Text.h"

namespace quendra_tool {
namespace {

thread_local FfmpegMessages* tMessages = nullptr;

// An error line's text, for the reason a file failed.
void keepError(int level, const char* fmt, va_list args) {
    if (tMessages == nullptr || level > AV_LOG_ERROR) return;
    char text[1024];
    vsnprintf(text, sizeof(text), fmt, args);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '.')) {
        line.pop_back();
    }
    if (!line.empty()) tMessages->keep(printableMessage(line));
}

void printLine(void* context, int level, const char* fmt, va_list args) {
    va_list kept;
    va_copy(kept, args);
    keepError(level, fmt, kept);
    va_end(kept);
    if (level > av_log_get_level()) return;
    char line[1024];
    // Whether this thread's next message starts a line, and so gets the context's prefix.
    thread_local int prefix = 1;
    const bool starts = prefix != 0;
    av_log_format_line2(context, level, fmt, args, line, sizeof(line), &prefix);
    std::string text = line;
    const bool ends = !text.empty() && text.back() == '\n';
    if (ends) text.pop_back();
    text = printableMessage(text) + (ends ? "\n" : "");
    // Files are read at once on several threads: each line says which it is about.
    if (starts && tMessages != nullptr && !tMessages->name().empty()) {
        text = tMessages->name() + ": " + text;
    }
    // One write a line, so that lines of several threads do not interleave.
    (void)!write(STDERR_FILENO, text.data(), text.size());
}

// Demuxers call av_log for every packet at trace level: with nothing shown, only error lines
// are looked at.
void dropLine(void*, int level, const char* fmt, va_list args) {
    keepError(level, fmt, args);
}

}  // namespace

void showFfmpegLog(bool show) {
    av_log_set_level(show ? AV_LOG_INFO : AV_LOG_QUIET);
    av_log_set_callback(show ? printLine : dropLine);
}

FfmpegMessages::FfmpegMessages() : mPrevious(tMessages) {
    tMessages = this;
}

FfmpegMessages::~FfmpegMessages() {
    tMessages = mPrevious;
}

}  // namespace quendra_tool
