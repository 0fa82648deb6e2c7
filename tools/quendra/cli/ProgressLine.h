// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <string>

namespace quendra_tool {

// One self-updating line on standard error, for a long run on a terminal: drawn first after
// |delay|, then at most five times a second, and never where standard error is not a terminal
// (a pipe, a file, a log). Where TERM is unset or "dumb", the line has no escape sequences.
class ProgressLine {
  public:
    explicit ProgressLine(bool wanted, std::chrono::milliseconds delay = {});
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool shown() const { return mShow; }
    // Whether a new line is due: the caller then builds it and calls draw().
    bool due();
    void draw(const std::string& text);
    // Takes the line away, so that other output to the same terminal starts on a clean line.
    void clear();
    // Seconds since the run began.
    double elapsed() const;

  private:
    bool mShow;
    bool mEscapes;      // the terminal takes "erase to the end of the line"
    size_t mWidth = 0;  // the longest line drawn, which blanks cover where there are no escapes
    bool mDrawn = false;
    std::chrono::steady_clock::time_point mStart;
    std::chrono::steady_clock::time_point mNext;
};

}  // namespace quendra_tool
