// SPDX-License-Identifier: Apache-2.0
#include "Child.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <new>

#include "ParserLog.h"
#include "ParserProgram.h"
#include "Text.h"

namespace quendra_tool {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The children running: a command has at most a parser and the process that reads it.
constexpr int kMaxChildren = 8;
volatile pid_t gChildren[kMaxChildren] = {};
bool gHandling = false;
// What each signal did before: a handler of the front end's own (one that removes a scratch
// file's name) still runs, after the children are killed.
struct sigaction gBefore[NSIG];

void killChildThenEnd(int signal) {
    for (int i = 0; i < kMaxChildren; ++i) {
        if (gChildren[i] > 0) ::kill(gChildren[i], SIGKILL);
    }
    const struct sigaction& before = gBefore[signal];
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN &&
        (before.sa_flags & SA_SIGINFO) == 0) {
        before.sa_handler(signal);
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void forget(pid_t child) {
    for (int i = 0; i < kMaxChildren; ++i) {
        if (gChildren[i] == child) gChildren[i] = 0;
    }
}

void killChildOnSignals(pid_t child) {
    for (int i = 0; i < kMaxChildren; ++i) {
        if (gChildren[i] <= 0) {
            gChildren[i] = child;
            break;
        }
    }
    if (gHandling) return;
    gHandling = true;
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

// Dies with the front end, which is |frontEnd|: a death signal a change of ids cleared is set
// again.
void dieWithFrontEnd(pid_t frontEnd) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != frontEnd) _exit(1);
}

// The child's side of the split, before its role: it holds nothing of the user's but its pipes
// and what it was given, none of root's privileges but what |options| keeps, and no more than
// its bounds. Says why on its standard error, and ends, where it cannot be made so.
void becomeChild(pid_t frontEnd, int nothing, int errorPipe, int users,
                 const ChildOptions& options) {
    dieWithFrontEnd(frontEnd);
    const int output = options.standardOutput >= 0 ? options.standardOutput : nothing;
    if (dup2(nothing, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
        dup2(errorPipe, STDERR_FILENO) < 0) {
        _exit(1);
    }
    setsid();
    for (int signal : kEndingSignals) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    auto refuse = [](const std::string& why) {
        fprintf(stderr, "quendra: %s\n", why.c_str());
        _exit(1);
    };
    // Root's child in a user namespace the front end maps every id into: its capabilities there
    // hold for every file, and none outside it.
    bool ownUsers = false;
    if (users >= 0) {
        ownUsers = unshare(CLONE_NEWUSER) == 0;
        char answer = ownUsers ? 1 : 0;
        if (write(users, &answer, 1) != 1 || (ownUsers && read(users, &answer, 1) != 1)) {
            _exit(1);
        }
        ownUsers = ownUsers && answer == 1;
    }
    if (Result<void> dropped = dropPrivileges(options.privileges, ownUsers); !dropped) {
        refuse(dropped.reason());
    }
    dieWithFrontEnd(frontEnd);
    Isolated isolated;
    if (Result<void> entered = isolate(ownUsers ? Isolation::kNone : options.isolation, &isolated);
        !entered) {
        refuse(entered.reason());
    }
    if (!isolated.unavailable.empty() && !options.verboseAs.empty()) {
        fprintf(stderr, "%s: %s\n", options.verboseAs.c_str(), isolated.unavailable.c_str());
    }
    dieWithFrontEnd(frontEnd);
    const uint64_t running =
            options.bounds.threads != 0 ? tasksCountedWith(ownUsers || isolated.users) : 0;
    if (Result<void> bounded = limitResources(options.bounds, running); !bounded) {
        refuse(bounded.reason());
    }
}

// The front end's side of a user namespace for root's child: every id mapped to itself, which
// only a process with root's capabilities where the namespace was made may write.
void mapEveryId(pid_t child, int users) {
    char made = 0;
    if (read(users, &made, 1) != 1 || made != 1) return;
    const std::string proc = "/proc/" + std::to_string(child);
    char mapped = 1;
    for (const char* map : {"/uid_map", "/gid_map"}) {
        const int fd = open((proc + map).c_str(), O_WRONLY | O_CLOEXEC);
        constexpr char kEveryId[] = "0 0 4294967295\n";
        if (fd < 0 || write(fd, kEveryId, sizeof(kEveryId) - 1) != sizeof(kEveryId) - 1) {
            mapped = 0;
        }
        if (fd >= 0) close(fd);
    }
    (void)!write(users, &mapped, 1);
}

// Runs |role|, and ends with its status: one line for whatever it did not expect, as the tool's
// main gives it.
[[noreturn]] void runRole(const std::function<int()>& role) {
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

// The most descriptors a new image is given: arrange() copies them on its stack.
constexpr size_t kMostGiven = 8;

// |give| as descriptors 3, 4 and so on, and the parser program above them: each first copied above
// every number it may land on, then put in place, then everything else closed. Allocates
// nothing, as the child of a front end with threads must not.
int arrange(const std::vector<int>& give) {
    const int above = 3 + static_cast<int>(give.size()) + 1;
    int copies[kMostGiven];
    for (size_t i = 0; i < give.size(); ++i) copies[i] = fcntl(give[i], F_DUPFD_CLOEXEC, above);
    const int program = fcntl(parserProgram(), F_DUPFD_CLOEXEC, above);
    for (size_t i = 0; i < give.size(); ++i) {
        if (copies[i] < 0 || dup2(copies[i], 3 + static_cast<int>(i)) < 0) _exit(1);
    }
    const int kept = 3 + static_cast<int>(give.size());
    if (program < 0 || dup3(program, kept, O_CLOEXEC) < 0) _exit(1);
    syscall(SYS_close_range, kept + 1, UINT_MAX, 0);
    return kept;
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
      mBudget(std::move(other.mBudget)),
      mLog(std::move(other.mLog)),
      mEnd(other.mEnd) {
    other.mPid = -1;
}

Child::~Child() {
    if (mPid <= 0) return;
    kill();
    if (mLog.joinable()) mLog.join();
    wait();
}

Result<Child> Child::split(const std::function<void(int, int, int)>& becomeRole,
                           const std::string& who, bool assistUsers) {
    android::base::unique_fd nothing(open("/dev/null", O_RDWR | O_CLOEXEC | O_NOCTTY));
    int pipeFds[2], users[2] = {-1, -1};
    if (nothing < 0 || pipe2(pipeFds, O_CLOEXEC) != 0 ||
        (assistUsers && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, users) != 0)) {
        return Result<Child>::failure("cannot start " + who + ": " + strerror(errno),
                                      FailureKind::kNotDone);
    }
    android::base::unique_fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    android::base::unique_fd frontUsers(users[0]), childUsers(users[1]);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        return Result<Child>::failure("cannot start " + who + ": " + strerror(errno),
                                      FailureKind::kNotDone);
    }
    if (pid == 0) {
        becomeRole(nothing, writeEnd, childUsers);
        _exit(1);
    }
    killChildOnSignals(pid);
    if (assistUsers) {
        childUsers.reset();
        mapEveryId(pid, frontUsers);
    }
    Child child;
    child.mPid = pid;
    child.mErrorPipe = std::move(readEnd);
    return child;
}

Result<Child> Child::start(const std::vector<int>& keep, const std::function<int()>& role,
                           const ChildOptions& options) {
    const pid_t frontEnd = getpid();
    const bool assistUsers = geteuid() == 0 && options.isolation == Isolation::kOwnUsers;
    return split(
            [&](int nothing, int errorPipe, int users) {
                becomeChild(frontEnd, nothing, errorPipe, users, options);
                closeAllBut(keep);
                runRole(role);
            },
            "a child", assistUsers);
}

Result<Child> Child::exec(const std::vector<int>& give, const ProgramCall& call,
                          const ChildOptions& options) {
    if (parserProgram() < 0) {
        return Result<Child>::failure("cannot start the " + call.role + ": its program, " +
                                              parserProgramPlaces() + ", is not there",
                                      FailureKind::kNotDone);
    }
    if (give.size() > kMostGiven) {
        return Result<Child>::failure("cannot start the " + call.role + ": too many descriptors",
                                      FailureKind::kNotDone);
    }
    const pid_t frontEnd = getpid();
    std::vector<std::string> argv = {call.role};
    argv.insert(argv.end(), call.arguments.begin(), call.arguments.end());
    const ParserExec image(std::move(argv));
    // The new image makes its own namespaces, and bounds its threads once it has.
    ChildOptions own = options;
    own.isolation = Isolation::kNone;
    own.bounds.threads = 0;
    // The child, which a front end with threads of its own may fork, allocates nothing but where
    // it fails.
    return split(
            [&](int nothing, int errorPipe, int) {
                becomeChild(frontEnd, nothing, errorPipe, -1, own);
                image.exec(arrange(give));
                fprintf(stderr, "quendra: cannot start the %s: %s\n", call.role.c_str(),
                        strerror(errno));
                _exit(1);
            },
            "the " + call.role, false);
}

void Child::showLog(const std::string& who, uint64_t budget) {
    if (mLog.joinable()) return;
    mBudget = std::make_shared<LogBudget>();
    mBudget->allowed = budget;
    mLog = startParserLog(mErrorPipe, who, mBudget);
}

void Child::allowLog(uint64_t more) {
    if (mBudget) mBudget->allowed += more;
}

void Child::kill() {
    if (mPid > 0 && !mEnd) ::kill(mPid, SIGKILL);
}

bool Child::ended() {
    if (mEnd) return true;
    int status = 0;
    const pid_t got = waitpid(mPid, &status, WNOHANG);
    if (got != mPid) return false;
    reaped(status);
    return true;
}

void Child::reaped(int status) {
    ChildEnd end;
    if (WIFEXITED(status)) {
        end.status = WEXITSTATUS(status);
    } else {
        end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    }
    mEnd = end;
    forget(mPid);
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
    reaped(status);
    return *mEnd;
}

}  // namespace quendra_tool
