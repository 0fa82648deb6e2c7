// SPDX-License-Identifier: Apache-2.0
#include "ParserProcess.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace quendra_tool {
namespace {

// The list serves both sides: killParserOnSignals goes through it to install the handler in the
// front end, and the child goes through it in start to set the same signals back to their
// defaults.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile pid_t gParser = 0;
// What each signal did before: a handler of the front end's own (one that removes a scratch
// file's name) still runs, after the parser is killed.
struct sigaction gBefore[NSIG];

void killParserThenEnd(int signal) {
    // Pid 0 would send the kill to the whole process group and -1 to every process it may reach,
    // so only a real child's number passes.
    if (gParser > 0) kill(gParser, SIGKILL);
    const struct sigaction& before = gBefore[signal];
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN &&
        (before.sa_flags & SA_SIGINFO) == 0) {
        before.sa_handler(signal);
    }
    ::signal(signal, SIG_DFL);
    // The signal being handled is blocked until this handler returns, so raise leaves it pending.
    // It lands on return, with the default action just set, and whoever waits for the front end
    // sees it end by that signal.
    raise(signal);
}

// Closes every descriptor from 3 up but |keep|, whatever their numbers.
void closeAllBut(std::vector<int> keep) {
    // The loop closes the gaps between kept numbers, so they must be in rising order. With 7, 3
    // and 5 kept it closes 4, then 6, and the call after the loop closes 8 and up.
    std::sort(keep.begin(), keep.end());
    unsigned from = 3;
    for (int fd : keep) {
        if (fd < 3) continue;
        if (static_cast<unsigned>(fd) > from) syscall(SYS_close_range, from, fd - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    syscall(SYS_close_range, from, UINT_MAX, 0);
}

}  // namespace

ParserProcess ParserProcess::start(const std::vector<int>& keep) {
    ParserProcess process;
    android::base::unique_fd nothing(open("/dev/null", O_RDWR | O_CLOEXEC | O_NOCTTY));
    int pipeFds[2];
    if (nothing < 0 || pipe2(pipeFds, O_CLOEXEC) != 0) {
        process.problem = std::string("cannot start the parser: ") + strerror(errno);
        return process;
    }
    android::base::unique_fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    const pid_t frontEnd = getpid();
    // Text still in stdio's buffers would be copied by fork, and both processes could then write
    // it.
    fflush(nullptr);
    process.pid = fork();
    if (process.pid < 0) {
        process.problem = std::string("cannot start the parser: ") + strerror(errno);
        return process;
    }
    if (process.pid > 0) {
        // The front end's own write end closes on this return, so its reads reach end of file once
        // the child's copies are gone.
        process.errorPipe = std::move(readEnd);
        return process;
    }
    // The child: it dies with the front end, and holds nothing else of the user's.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A front end that died before prctl took effect would send no death signal. The child then
    // has another parent, and ends here.
    if (getppid() != frontEnd) _exit(1);
    if (dup2(nothing, STDIN_FILENO) < 0 || dup2(nothing, STDOUT_FILENO) < 0 ||
        dup2(writeEnd, STDERR_FILENO) < 0) {
        _exit(1);
    }
    readEnd.reset();
    nothing.reset();
    writeEnd.reset();
    closeAllBut(keep);
    setsid();
    for (int signal : kEndingSignals) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    return process;
}

void killParserOnSignals(pid_t parser) {
    // Set before any handler is installed, so that a signal arriving between two of the sigaction
    // calls below already finds the parser to kill.
    gParser = parser;
    for (int signal : kEndingSignals) {
        struct sigaction& now = gBefore[signal];
        sigaction(signal, nullptr, &now);
        if (now.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = killParserThenEnd;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

int waitForParser(pid_t parser) {
    int status = 0;
    while (waitpid(parser, &status, 0) < 0) {
        if (errno != EINTR) return 128 + SIGKILL;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // An exit with 3 gives 3; an end by SIGSEGV (11) gives 139.
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL);
}

}  // namespace quendra_tool
