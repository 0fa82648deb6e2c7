// SPDX-License-Identifier: Apache-2.0
#include "LibraryLog.h"

#include <android/log.h>

#include <atomic>

namespace quendra_tool {
namespace {

thread_local int* tLines = nullptr;
std::atomic<bool> gShow{false};

void countLine(const struct __android_logger_data* data, const char* message) {
    if (tLines != nullptr) ++*tLines;
    if (gShow) __android_log_stderr_logger(data, message);
}

}  // namespace

void countLibraryLines(bool show) {
    gShow = show;
    // An ANDROID_LOG_TAGS setting in the environment must not hide a line from the count.
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    __android_log_set_logger(countLine);
}

LibraryLineCount::LibraryLineCount() : mPrevious(tLines) {
    tLines = &mLines;
}

LibraryLineCount::~LibraryLineCount() {
    tLines = mPrevious;
}

}  // namespace quendra_tool
