// SPDX-License-Identifier: Apache-2.0
#include "ParserLog.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "Text.h"

namespace quendra_tool {

namespace {

void showParserLog(int fd) {
    // The parser's standard error (FFmpeg's and the library's lines under --verbose) is a
    // stranger's text: each line is shown as any other printed name is, quoted where a terminal
    // would act on it.
    std::string line;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.append(buffer, static_cast<size_t>(n));
        size_t end;
        while ((end = line.find('\n')) != std::string::npos || line.size() > 4096) {
            const size_t cut = end != std::string::npos ? end : 4096;
            const std::string shown = printableMessage(line.substr(0, cut)) + "\n";
            line.erase(0, end != std::string::npos ? cut + 1 : cut);
            (void)!write(STDERR_FILENO, shown.data(), shown.size());
        }
    }
    if (!line.empty()) {
        const std::string shown = printableMessage(line) + "\n";
        (void)!write(STDERR_FILENO, shown.data(), shown.size());
    }
}

}  // namespace

std::thread startParserLog(int fd) {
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
        log = std::thread([fd] { showParserLog(fd); });
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return log;
}

}  // namespace quendra_tool
