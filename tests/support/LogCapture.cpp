// SPDX-License-Identifier: Apache-2.0
#include "LogCapture.h"

#include <android/log.h>

#include <mutex>

namespace quendra_test {
namespace {

std::mutex gMutex;
std::vector<LogLine> gLines;

void captureLine(const struct __android_logger_data* data, const char* message) {
    std::lock_guard<std::mutex> lock(gMutex);
    gLines.push_back({data->priority, data->tag ? data->tag : "", message ? message : ""});
}

}  // namespace

LogCapture::LogCapture() {
    clear();
    // An ANDROID_LOG_TAGS setting in the environment must not hide the lines under test.
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    __android_log_set_logger(captureLine);
}

LogCapture::~LogCapture() {
    __android_log_set_logger(__android_log_stderr_logger);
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
