// SPDX-License-Identifier: Apache-2.0
#include "ParserLog.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "StandardError.h"
#include "Text.h"

namespace quendra_tool {

namespace {

void show(const std::string& text, uint64_t* shown, LogBudget& budget) {
    if (*shown + text.size() + 1 > budget.allowed.load()) {
        budget.dropped += text.size() + 1;
        return;
    }
    *shown += text.size() + 1;
    writeErrorLines(printableMessage(text) + "\n");
}

void showParserLog(int fd, const std::string& who, LogBudget& budget) {
    // The child's standard error (FFmpeg's and the library's lines under --verbose) is a
    // stranger's text: each line is shown as any other printed name is, quoted where a terminal
    // would act on it, and only so much of it.
    std::string line;
    uint64_t shown = 0;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = line.find('\n')) != std::string::npos || line.size() > 4096) {
            const size_t cut = end != std::string::npos ? end : 4096;
            show(line.substr(0, cut), &shown, budget);
            line.erase(0, end != std::string::npos ? cut + 1 : cut);
        }
    }
    if (!line.empty()) show(line, &shown, budget);
    if (const uint64_t dropped = budget.dropped.load(); dropped > 0) {
        const std::string said = format("%s: %llu more bytes on its standard error were dropped\n",
                                        who.c_str(), static_cast<unsigned long long>(dropped));
        writeErrorLines(said);
    }
}

}  // namespace

std::thread startParserLog(int fd, const std::string& who,
                           const std::shared_ptr<LogBudget>& budget) {
    // The user's signals are for the thread that writes the output to act on: one that holds
    // them while a copy in place is made whole must not see them taken here instead. A thread
    // inherits its creator's mask, so it is made with them blocked: blocked from within, they
    // could still be taken before it first ran.
    sigset_t user, previous;
    sigemptyset(&user);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&user, signal);
    pthread_sigmask(SIG_BLOCK, &user, &previous);
    std::thread log;
    try {
        log = std::thread([fd, who, budget] { showParserLog(fd, who, *budget); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return log;
}

}  // namespace quendra_tool
