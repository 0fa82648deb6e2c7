// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <mutex>
#include <string>

namespace quendra_tool {

// A line kept drawn at the foot of standard error's terminal: a progress line. Any other line
// written there takes it away first and draws it again after.
class ErrorFoot {
  public:
    virtual ~ErrorFoot() = default;
    // Each called with standardErrorLock() held.
    virtual void takeAway() = 0;
    virtual void drawAgain() = 0;
};

// Standard error is written by more than one thread of a front end: its own lines (a file that
// could not be probed), its children's lines, relayed as they come by threads of their own, and
// the foot. Whoever writes there holds this lock, so that no line crosses another or the foot.
std::mutex& standardErrorLock();

// The foot drawn from now on, or none (nullptr). Called with the lock held.
void setErrorFoot(ErrorFoot* foot);

// Writes |text|, whole lines, to standard error, from any thread: the foot is taken away first
// and drawn again after.
void writeErrorLines(const std::string& text);

}  // namespace quendra_tool
