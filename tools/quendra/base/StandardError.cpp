// SPDX-License-Identifier: Apache-2.0
#include "StandardError.h"

#include <unistd.h>

#include "WriteAll.h"

namespace quendra_tool {
namespace {

// Puts whole lines on standard error around one optional foot, which is taken away before the text
// and drawn again after it, all under one lock.
ErrorFoot* gFoot = nullptr;  // guarded by standardErrorLock()

}  // namespace

std::mutex& standardErrorLock() {
    static std::mutex lock;
    return lock;
}

void setErrorFoot(ErrorFoot* foot) {
    // Takes no lock itself: the mutex is not recursive, so a caller already holding it would
    // deadlock.
    gFoot = foot;
}

void writeErrorLines(const std::string& text) {
    std::lock_guard<std::mutex> held(standardErrorLock());
    if (gFoot != nullptr) gFoot->takeAway();
    struct iovec line = {const_cast<char*>(text.data()), text.size()};
    (void)writeAll(STDERR_FILENO, &line, 1);
    if (gFoot != nullptr) gFoot->drawAgain();
}

}  // namespace quendra_tool
