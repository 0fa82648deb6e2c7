#include "ProgressLine.h"

#include <unistd.h>

namespace quendra_tool {

ProgressLine::ProgressLine(bool wanted, std::chrono::milliseconds delay)
    : mShow(wanted && isatty(STDERR_FILENO)),
      mStart(std::chrono::steady_clock::now()),
      mNext(mStart + delay) {}

ProgressLine::~ProgressLine() {
    clear();
}

bool ProgressLine::due() {
    if (!mShow) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < mNext) return false;
    mNext = now + std::chrono::milliseconds(200);
    return true;
}

void ProgressLine::draw(const std::string& text) {
    const std::string line = "\r" + text + "\033[K";
    mDrawn = write(STDERR_FILENO, line.data(), line.size()) > 0 || mDrawn;
}

void ProgressLine::clear() {
    if (mDrawn) (void)!write(STDERR_FILENO, "\r\033[K", 4);
    mDrawn = false;
}

double ProgressLine::elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - mStart).count();
}

}  // namespace quendra_tool
