// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

namespace quendra_test {

struct LogLine {
    int priority;
    std::string tag;
    std::string text;
};

// Routes liblog's output into memory for as long as the object lives, then restores the stderr
// logger that liblog uses on a host. Lines from every thread are kept, in the order written.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const;
    void clear();
};

}  // namespace quendra_test
