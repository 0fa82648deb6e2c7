// SPDX-License-Identifier: Apache-2.0
#include "ProgressLine.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace quendra_tool {

namespace {

// A terminal that takes escape sequences: TERM set, and not "dumb" (an editor's shell buffer, a
// serial console), where one would show as "^[[K".
bool takesEscapes() {
    const char* term = getenv("TERM");
    return term != nullptr && term[0] != '\0' && strcmp(term, "dumb") != 0;
}

// Whether standard output is the terminal standard error is: the same device, however each
// was opened.
bool outputSharesTerminal() {
    struct stat output, error;
    return isatty(STDOUT_FILENO) && fstat(STDOUT_FILENO, &output) == 0 &&
           fstat(STDERR_FILENO, &error) == 0 && output.st_rdev == error.st_rdev;
}

}  // namespace

ProgressLine::ProgressLine(bool wanted, std::chrono::milliseconds delay)
    : mShow(wanted && isatty(STDERR_FILENO)),
      mEscapes(takesEscapes()),
      mShared(mShow && outputSharesTerminal()),
      mStart(std::chrono::steady_clock::now()),
      mNext(mStart + delay) {
    if (!mShow) return;
    std::lock_guard<std::mutex> held(standardErrorLock());
    setErrorFoot(this);
}

ProgressLine::~ProgressLine() {
    if (!mShow) return;
    std::lock_guard<std::mutex> held(standardErrorLock());
    clearLocked();
    setErrorFoot(nullptr);
}

bool ProgressLine::due() {
    if (!mShow) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < mNext) return false;
    mNext = now + std::chrono::milliseconds(200);
    return true;
}

void ProgressLine::draw(const std::string& text) {
    std::lock_guard<std::mutex> held(standardErrorLock());
    drawLocked(text);
}

std::unique_lock<std::mutex> ProgressLine::beforeOutput() {
    if (!mShared) return {};
    std::unique_lock<std::mutex> held(standardErrorLock());
    clearLocked();
    return held;
}

void ProgressLine::clear() {
    std::lock_guard<std::mutex> held(standardErrorLock());
    clearLocked();
}

void ProgressLine::takeAway() {
    mAway = mDrawn;
    clearLocked();
}

void ProgressLine::drawAgain() {
    if (mAway) drawLocked(mText);
    mAway = false;
}

void ProgressLine::drawLocked(const std::string& text) {
    // Without escapes, blanks cover what a longer line before left.
    const std::string rest =
            mEscapes ? "\033[K" : std::string(mWidth > text.size() ? mWidth - text.size() : 0, ' ');
    const std::string line = "\r" + text + rest;
    mDrawn = write(STDERR_FILENO, line.data(), line.size()) > 0 || mDrawn;
    mWidth = std::max(mWidth, text.size());
    mText = text;
}

void ProgressLine::clearLocked() {
    if (!mDrawn) return;
    const std::string line = mEscapes ? "\r\033[K" : "\r" + std::string(mWidth, ' ') + "\r";
    (void)!write(STDERR_FILENO, line.data(), line.size());
    mDrawn = false;
}

double ProgressLine::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
}

}  // namespace quendra_tool
