// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "StandardError.h"

namespace quendra_tool {

// One self-updating line on standard error, for a long run on a terminal: drawn first after
// |delay|, then at most five times a second, and never where standard error is not a terminal
// (a pipe, a file, a log). Where TERM is unset or "dumb", the line has no escape sequences.
// Where standard output goes elsewhere (`> report.json`), output never crosses the line, and it
// stays drawn until the run ends. It is standard error's foot while it lives: every line written
// there through writeErrorLines() (a child's, relayed from another thread) takes it away first
// and draws it again after.
class ProgressLine : private ErrorFoot {
  public:
    explicit ProgressLine(bool wanted, std::chrono::milliseconds delay = {});
    ~ProgressLine() override;
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool shown() const { return mShow; }
    // Whether a new line is due: the caller then builds it and calls draw().
    bool due();
    void draw(const std::string& text);
    // Takes the line away where standard output shares its terminal, so that what is written
    // there starts on a clean line; elsewhere the line stays. The output is written while the
    // lock it returns is held, so that no line relayed meanwhile draws the line again under it.
    [[nodiscard]] std::unique_lock<std::mutex> beforeOutput();
    // Takes the line away, at the end of the run.
    void clear();
    // Seconds since the run began.
    double elapsed() const;

  private:
    void takeAway() override;
    void drawAgain() override;
    // With standardErrorLock() held.
    void drawLocked(const std::string& text);
    void clearLocked();

    bool mShow;
    bool mEscapes;      // the terminal takes "erase to the end of the line"
    bool mShared;       // standard output is the same terminal
    size_t mWidth = 0;  // the longest line drawn, which blanks cover where there are no escapes
    bool mDrawn = false;
    bool mAway = false;  // taken away for another line, to be drawn again
    std::string mText;   // the line drawn last
    std::chrono::steady_clock::time_point mStart;
    std::chrono::steady_clock::time_point mNext;
};

}  // namespace quendra_tool
