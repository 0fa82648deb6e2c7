// SPDX-License-Identifier: Apache-2.0
#include "LibraryLog.h"

#include <LiblogLogger.h>

#include <atomic>

namespace quendra_tool {
namespace {

thread_local int* tLines = nullptr;
std::atomic<bool> gShow{false};

void countLine(const quendra_liblog::Line& line) {
    if (tLines != nullptr) ++*tLines;
    if (gShow) quendra_liblog::writeToStderr(line);
}

}  // namespace

void countLibraryLines(bool show) {
    gShow = show;
    // An ANDROID_LOG_TAGS setting in the environment must not hide a line from the count.
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    quendra_liblog::setLogger<countLine>();
}

LibraryLineCount::LibraryLineCount() : mPrevious(tLines) {
    tLines = &mLines;
}

LibraryLineCount::~LibraryLineCount() {
    tLines = mPrevious;
}

}  // namespace quendra_tool
