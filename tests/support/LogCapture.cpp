// SPDX-License-Identifier: Apache-2.0
#include "LogCapture.h"

#include <LiblogLogger.h>

#include <mutex>

namespace quendra_test {
namespace {

std::mutex gMutex;
std::vector<LogLine> gLines;

void captureLine(const quendra_liblog::Line& line) {
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.push_back({line.priority, line.tag ? line.tag : "", line.text ? line.text : ""});
}

}  // namespace

LogCapture::LogCapture() {
    clear();
    // An ANDROID_LOG_TAGS setting in the environment must not hide the lines under test.
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    quendra_liblog::setLogger<captureLine>();
}

LogCapture::~LogCapture() {
    quendra_liblog::setStderrLogger();
}

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(gMutex);
    return gLines;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.clear();
}

}  // namespace quendra_test
