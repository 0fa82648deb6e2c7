// SPDX-License-Identifier: Apache-2.0
#include "Child.h"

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
#include <exception>
#include <new>

#include "ParserLog.h"
#include "Text.h"

namespace quendra_tool {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile pid_t gChild = 0;
// What each signal did before: a handler of the front end's own (one that removes a scratch
// file's name) still runs, after the child is killed.
struct sigaction gBefore[NSIG];

void killChildThenEnd(int signal) {
    if (gChild > 0) ::kill(gChild, SIGKILL);
    const struct sigaction& before = gBefore[signal];
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN &&
        (before.sa_flags & SA_SIGINFO) == 0) {
        before.sa_handler(signal);
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void killChildOnSignals(pid_t child) {
    gChild = child;
    for (int signal : kEndingSignals) {
        struct sigaction& now = gBefore[signal];
        sigaction(signal, nullptr, &now);
        if (now.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = killChildThenEnd;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

// Closes every descriptor from 3 up but |keep|, whatever their numbers.
void closeAllBut(std::vector<int> keep) {
    std::sort(keep.begin(), keep.end());
    unsigned from = 3;
    for (int fd : keep) {
        if (fd < 3) continue;
        if (static_cast<unsigned>(fd) > from) syscall(SYS_close_range, from, fd - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    syscall(SYS_close_range, from, UINT_MAX, 0);
}

// The child's side of the split: it holds nothing of the user's but |keep|, then runs |role|.
[[noreturn]] void becomeChild(pid_t frontEnd, int nothing, int errorPipe,
                              const std::vector<int>& keep, const std::function<int()>& role) {
    // It dies with the front end, and holds nothing else of the user's.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != frontEnd) _exit(1);
    if (dup2(nothing, STDIN_FILENO) < 0 || dup2(nothing, STDOUT_FILENO) < 0 ||
        dup2(errorPipe, STDERR_FILENO) < 0) {
        _exit(1);
    }
    closeAllBut(keep);
    setsid();
    for (int signal : kEndingSignals) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // One line for whatever the role did not expect, as the tool's main gives it.
    int status = 1;
    try {
        status = role();
    } catch (const std::bad_alloc&) {
        fputs("quendra: out of memory\n", stderr);
    } catch (const std::exception& error) {
        fprintf(stderr, "quendra: %s\n", printableMessage(error.what()).c_str());
    }
    _exit(status);
}

}  // namespace

std::string ChildEnd::describe(const std::string& who) const {
    if (signal != 0) {
        return format("%s ended by signal %d (%s)", who.c_str(), signal, strsignal(signal));
    }
    return format("%s ended with status %d", who.c_str(), status);
}

Child::Child(Child&& other) noexcept
    : mPid(other.mPid),
      mErrorPipe(std::move(other.mErrorPipe)),
      mLog(std::move(other.mLog)),
      mEnd(other.mEnd) {
    other.mPid = -1;
}

Child::~Child() {
    if (mPid <= 0) return;
    kill();
    if (mLog.joinable()) mLog.join();
    wait();
    gChild = 0;
}

Result<Child> Child::start(const std::vector<int>& keep, const std::function<int()>& role) {
    android::base::unique_fd nothing(open("/dev/null", O_RDWR | O_CLOEXEC | O_NOCTTY));
    int pipeFds[2];
    if (nothing < 0 || pipe2(pipeFds, O_CLOEXEC) != 0) {
        return Result<Child>::failure(std::string("cannot start the parser: ") + strerror(errno),
                                      FailureKind::kNotDone);
    }
    android::base::unique_fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    const pid_t frontEnd = getpid();
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        return Result<Child>::failure(std::string("cannot start the parser: ") + strerror(errno),
                                      FailureKind::kNotDone);
    }
    if (pid == 0) becomeChild(frontEnd, nothing, writeEnd, keep, role);
    killChildOnSignals(pid);
    Child child;
    child.mPid = pid;
    child.mErrorPipe = std::move(readEnd);
    return child;
}

void Child::showLog() {
    if (!mLog.joinable()) mLog = startParserLog(mErrorPipe);
}

void Child::kill() {
    if (mPid > 0 && !mEnd) ::kill(mPid, SIGKILL);
}

ChildEnd Child::wait() {
    if (mEnd) return *mEnd;
    ChildEnd end;
    int status = 0;
    while (waitpid(mPid, &status, 0) < 0) {
        if (errno == EINTR) continue;
        end.signal = SIGKILL;  // not ours to wait for any more: as good as killed
        mEnd = end;
        return end;
    }
    if (WIFEXITED(status)) {
        end.status = WEXITSTATUS(status);
    } else {
        end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    }
    mEnd = end;
    return end;
}

}  // namespace quendra_tool
