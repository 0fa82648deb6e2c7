// SPDX-License-Identifier: Apache-2.0
// The sandbox the media commands parse in, seen from inside: a child enters it as the tool does,
// then tries what it must refuse, and what it must still allow. Entering is for good, so every
// case runs in a child of its own.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/io_uring.h>
#include <sched.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Policies.h"
#include "Sandbox.h"
#include "support/HostRoot.h"
#include "support/Run.h"
#include "support/Sanitizer.h"

namespace fs = std::filesystem;
using quendra_tool::enterSandbox;
using quendra_tool::Granted;
using quendra_tool::Policy;
using quendra_tool::policyOf;
using quendra_tool::ProcessPolicy;
using quendra_tool::SandboxReport;

namespace {

using quendra_test::kSanitizer;

// What a child found: 0 when the try went as it must, else the errno it got (or 255 where the
// call succeeded and should not have).
using Try = std::function<int()>;

// The call passed as |result| runs before the body, so errno is still that call's here. A call
// that went through gives 255, and one that failed with another errno gives that errno: with
// EACCES expected and ENOENT met, the answer is 2, so the failing check names the cause.
int refusedWith(int expected, long result) {
    if (result >= 0) return 255;
    return errno == expected ? 0 : errno;
}

// The other half of refusedWith: any result from 0 up, a new descriptor included, counts as
// success. The descriptor is left open, as the child that made it exits at once.
int succeeded(long result) {
    return result >= 0 ? 0 : errno;
}

// Enters the sandbox with |policy| in a child, then tries; the child's status is the try's.
int inSandbox(const Policy& policy, const Granted& granted, const Try& attempt,
              SandboxReport* seen = nullptr) {
    // The child's exit status is taken up by the try's answer, so what enterSandbox reported comes
    // back over this pipe. It is made before the fork so that both processes hold it.
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    // The child starts as a copy of the test process, so the descriptors, paths and buffers the
    // try captured are there under the same numbers and addresses.
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        // A copy, so that the caller's grant stays as it was. The pipe's end must be among the
        // writes before the sandbox is entered, as a policy refuses a write to a descriptor it was
        // not given.
        Granted own = granted;
        own.writes.push_back(pipeFds[1]);
        const SandboxReport report = enterSandbox(policy, own);
        // The flags go out before the try, so the parent learns them even where the try ends the
        // child by a signal.
        const char flags[2] = {static_cast<char>(report.filtered),
                               static_cast<char>(report.restricted)};
        (void)!write(pipeFds[1], flags, sizeof(flags));
        // _exit skips the exit handlers and the flushing of stdio buffers the fork copied, which
        // could print the test's output twice. A status keeps eight bits only, so a try must
        // answer with 0 to 255.
        _exit(attempt());
    }
    // The parent has to drop its own writing end: otherwise, if the child ended before it wrote,
    // the read below would wait for ever. With it closed the read meets the end of the pipe, and
    // both flags stay 0, meaning neither filtered nor restricted.
    close(pipeFds[1]);
    char flags[2] = {0, 0};
    (void)!read(pipeFds[0], flags, sizeof(flags));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (seen != nullptr) {
        seen->filtered = flags[0] != 0;
        seen->restricted = flags[1] != 0;
    }
    // A signal's number is set above every exit status, so the two cannot be mixed up: a child
    // that exits with 31 gives 31, and one ended by SIGSYS, which is 31 on x86-64, gives 1031.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

// Whether the kernel restricts files is found by entering the sandbox once, in a child, so the
// test process itself stays outside it. The static keeps the answer, and later calls fork nothing.
bool landlockHere() {
    static const bool here = [] {
        SandboxReport report;
        inSandbox(
                policyOf(ProcessPolicy::kFuzzer), {}, [] { return 0; }, &report);
        return report.restricted;
    }();
    return here;
}

// How a try must end in the sandbox.
enum class Outcome { kAllowed, kRefused, kKilled };

// One row of the first test's table. Rows are filled by position, so one that sets
// |sanitizerNeedsIt| must spell out |error| before it, even where the outcome is kKilled and
// |error| is never compared.
struct PolicyCase {
    const char* name;
    ProcessPolicy policy;
    Outcome outcome;
    std::function<long()> call;  // the call's result, with errno where it failed
    int error = EPERM;           // the errno of a refusal
    // Set where a build with a sanitizer leaves the case out; the loop then passes over the row
    // before any child is made.
    bool sanitizerNeedsIt = false;
};

// The files and folders a case may act on, made before the sandbox is entered.
struct Scene {
    // Members are destroyed after the body of ~Scene, so the descriptors below are closed before
    // |root| goes.
    quendra_test::HostRoot root;
    // |file| stands for a file of the user's, outside the output's |folder|; |sub| lies below
    // |folder| and serves as a folder other than the output's own.
    std::string file, folder, sub;
    // -1 marks a descriptor that was not opened. |outputFd| is what a writer is given, while
    // |otherFd| is put in no grant by these tests, so each write through it must be refused.
    int folderFd = -1, subFd = -1, outputFd = -1, otherFd = -1;
    int sockets[2] = {-1, -1};  // a socket pair no policy was given

    // Each ofstream is a temporary, flushed and closed at the end of its statement, so the
    // contents are on disk before any descriptor is opened or child forked. The folders come
    // first, as the files need them.
    Scene() {
        file = root.path() + "/user-file";
        folder = root.path() + "/out";
        sub = folder + "/below";
        fs::create_directories(sub);
        std::ofstream(file) << "mine";
        std::ofstream(folder + "/old") << "old";
        std::ofstream(sub + "/deep") << "deep";
        // O_PATH gives a descriptor that can name the folder in openat, renameat, linkat and
        // unlinkat, but not be read through.
        folderFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        subFd = open(sub.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // O_TMPFILE makes a file without a name in the folder. As O_EXCL is not given, the kernel
        // would let it be linked to a name later, which is what the linkat cases try. On a file
        // system without O_TMPFILE the descriptor stays -1, and the tests stop at their first
        // assertion.
        outputFd = openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        // Opened for writing as well, so that a refused write shows the filter at work: a
        // descriptor open only for reading would fail with EBADF by itself.
        otherFd = open(file.c_str(), O_RDWR | O_CLOEXEC);
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets);
    }
    // Runs in the test process only, since the children leave by _exit; a descriptor that was
    // never opened is passed over.
    ~Scene() {
        for (int fd : {folderFd, subFd, outputFd, otherFd, sockets[0], sockets[1]}) {
            if (fd >= 0) close(fd);
        }
    }
    // What a writer holds: it may write its output and standard error, and |reserved| names the
    // one descriptor on which fallocate may set space aside. inSandbox adds its pipe to a copy of
    // this.
    Granted writer() const {
        Granted own;
        own.writes = {outputFd, STDERR_FILENO};
        own.reserved = outputFd;
        return own;
    }
};

// Each policy against what it must refuse, and a few things it must still allow, in a child of
// its own. A refusal is EPERM (EACCES for the parser's opens, as Landlock gives), or the end of
// the process by SIGSYS where only an attack would try the call.
TEST(Sandbox, EachPolicyAllowsItsOwnCallsOnly) {
    // Made once, before any fork, and shared by all the cases. The children have their own
    // descriptor tables but the same files, so a call that got through in one case would leave its
    // mark for the checks at the end.
    Scene scene;
    ASSERT_GE(scene.outputFd, 0) << strerror(errno);
    // Plain copies, so that each row's lambda can capture by value just the path or descriptor it
    // uses.
    const std::string file = scene.file;
    const int folder = scene.folderFd, sub = scene.subFd, output = scene.outputFd,
              other = scene.otherFd, unrelated = scene.sockets[0];
    using P = ProcessPolicy;
    using O = Outcome;
    char buffer[8] = {};
    // Makes a row's call from open flags alone. The returned lambda keeps its own copy of the path
    // and flags, as it runs long after this one has returned. The mode 0600 counts only when a
    // file is created.
    auto openFlags = [file](int flags) {
        return [file, flags]() -> long { return open(file.c_str(), flags | O_CLOEXEC, 0600); };
    };
    // A row that gives no errno is refused with EPERM, and one that gives no last value runs in
    // every build. Calls that should be refused are given arguments that are valid where that is
    // harmless, so that an error of the kernel's own is not taken for the filter's.
    const std::vector<PolicyCase> cases = {
            // What every process of the tool refuses.
            {"running a program", P::kParser, O::kKilled,
             [] {
                 // If this were allowed, the child would become /bin/true and exit with 0, which
                 // the check for SIGSYS reports as allowed.
                 char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
                 return static_cast<long>(execv("/bin/true", argv));
             },
             EPERM, true},
            {"a new process", P::kParser, O::kRefused, [] { return static_cast<long>(fork()); },
             EPERM, true},
            {"a network socket", P::kParser, O::kRefused,
             [] { return static_cast<long>(socket(AF_INET, SOCK_STREAM, 0)); }},
            {"a local socket", P::kWalker, O::kRefused,
             [] { return static_cast<long>(socket(AF_UNIX, SOCK_STREAM, 0)); }},
            {"tracing", P::kParser, O::kKilled,
             [] { return ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); }, EPERM, true},
            {"another process's memory", P::kWriter, O::kKilled,
             [&buffer] {
                 // One address serves for both sides: a forked child keeps its parent's layout, so
                 // |buffer| is mapped in the parent too, and the request is well formed.
                 struct iovec local = {buffer, sizeof(buffer)};
                 struct iovec remote = {buffer, sizeof(buffer)};
                 return static_cast<long>(process_vm_readv(getppid(), &local, 1, &remote, 1, 0));
             }},
            {"a mount", P::kParser, O::kRefused,
             [] { return static_cast<long>(mount("none", "/mnt", "tmpfs", 0, nullptr)); }},
            {"a namespace", P::kWalker, O::kRefused,
             [] { return static_cast<long>(unshare(CLONE_NEWUSER)); }},
            {"a kernel module", P::kParser, O::kKilled,
             [] { return syscall(SYS_init_module, nullptr, 0, ""); }},
            {"a key", P::kParser, O::kRefused,
             [] { return syscall(SYS_add_key, "user", "k", "v", 1, -3); }},
            {"io_uring", P::kParser, O::kKilled,
             [] {
                 // Zeroed parameters and four entries make a valid request, so nothing in the
                 // arguments themselves gives the kernel a reason to fail it.
                 struct io_uring_params params = {};
                 return syscall(SYS_io_uring_setup, 4, &params);
             }},
            {"userfaultfd", P::kParser, O::kKilled,
             [] { return syscall(SYS_userfaultfd, O_CLOEXEC); }},
            // The whole process ends, not the thread that tried alone.
            {"tracing from a second thread", P::kWalker, O::kKilled,
             [] {
                 std::thread thread([] { ptrace(PTRACE_TRACEME, 0, nullptr, nullptr); });
                 thread.join();
                 // Reached only if the process outlived the thread's call. The child then exits
                 // with 0, and the case fails as allowed.
                 return 0L;
             },
             EPERM, true},
            // Allowed, these would fail with EINVAL, before the flags could act.
            {"a thread in a user namespace of its own", P::kParser, O::kRefused,
             [] {
                 // Made as a raw system call because the library's clone wants a function to run
                 // and a stack for it. EINVAL in place of EPERM would show that the flags had
                 // reached the kernel.
                 return syscall(SYS_clone,
                                CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD |
                                        CLONE_NEWUSER,
                                nullptr, nullptr, nullptr, 0);
             },
             EPERM, true},
            {"setting a limit", P::kWriter, O::kRefused,
             [] {
                 // The limit is read first and set to the same values, which the kernel grants to
                 // any process. So EPERM here can come from the filter only.
                 struct rlimit limit;
                 if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1L;
                 return static_cast<long>(prlimit(0, RLIMIT_NOFILE, &limit, nullptr));
             },
             EPERM, true},
            // On descriptor -1, where allowed, these fail with EBADF.
            {"setting a terminal", P::kWalker, O::kRefused,
             [] {
                 struct termios t = {};
                 return static_cast<long>(ioctl(-1, TCSETS, &t));
             }},
            {"TIOCLINUX", P::kWriter, O::kKilled,
             [] {
                 char c = 0;
                 return static_cast<long>(ioctl(-1, TIOCLINUX, &c));
             }},
            {"a descriptor's owner", P::kParser, O::kRefused,
             [] { return static_cast<long>(fcntl(-1, F_SETOWN, getpid())); }},
            {"another identity", P::kWriter, O::kRefused,
             [] { return static_cast<long>(setuid(getuid())); }},
            {"a thread", P::kParser, O::kAllowed,
             [] {
                 // A refused clone would make std::thread's constructor throw, and the uncaught
                 // exception would end the child by SIGABRT. So the case passes only if the thread
                 // was made and ran to its end.
                 std::atomic<bool> ran{false};
                 std::thread thread([&] { ran = true; });
                 thread.join();
                 return ran ? 0L : -1L;
             }},
            // The parser: no file, no metadata, no other descriptor, no signal out, no terminal.
            {"parser: opening a file to read", P::kParser, O::kRefused, openFlags(O_RDONLY), EACCES,
             true},
            {"parser: chmod", P::kParser, O::kRefused,
             [file] { return static_cast<long>(chmod(file.c_str(), 0777)); }},
            {"parser: fchmodat", P::kParser, O::kRefused,
             [file] { return static_cast<long>(fchmodat(AT_FDCWD, file.c_str(), 0777, 0)); }},
            {"parser: chown", P::kParser, O::kRefused,
             [file] { return static_cast<long>(chown(file.c_str(), 65534, 65534)); }},
            {"parser: setxattr", P::kParser, O::kRefused,
             [file] { return static_cast<long>(setxattr(file.c_str(), "user.x", "1", 1, 0)); }},
            {"parser: utimensat", P::kParser, O::kRefused,
             [file] { return static_cast<long>(utimensat(AT_FDCWD, file.c_str(), nullptr, 0)); }},
            {"parser: truncate", P::kParser, O::kRefused,
             [file] { return static_cast<long>(truncate(file.c_str(), 0)); }},
            {"parser: writing a descriptor it was not given", P::kParser, O::kRefused,
             [other] { return static_cast<long>(write(other, "x", 1)); }, EPERM, true},
            {"parser: a message on a socket it was not given", P::kParser, O::kRefused,
             [unrelated] {
                 // The pair is connected and its other end is open, so this one byte would be sent
                 // if the filter let the call through.
                 char c = 'x';
                 struct iovec data = {&c, 1};
                 struct msghdr message = {};
                 message.msg_iov = &data;
                 message.msg_iovlen = 1;
                 return static_cast<long>(sendmsg(unrelated, &message, 0));
             }},
            {"parser: the status of a path", P::kParser, O::kRefused,
             [file] {
                 struct stat st;
                 return static_cast<long>(fstatat(AT_FDCWD, file.c_str(), &st, 0));
             },
             EACCES, true},
            {"parser: the status of a path, with AT_EMPTY_PATH", P::kParser, O::kRefused,
             [file] {
                 // The kernel heeds AT_EMPTY_PATH only when the name is empty; with a name it
                 // looks the path up as usual. A C library may make fstat as this same call with
                 // an empty name, so the flag alone must not be what lets a call through.
                 struct stat st;
                 return static_cast<long>(fstatat(AT_FDCWD, file.c_str(), &st, AT_EMPTY_PATH));
             },
             EACCES, true},
            {"parser: statx of a path, with AT_EMPTY_PATH", P::kParser, O::kRefused,
             [file] {
                 // ENOSYS is the answer of a kernel that has no statx, on which a C library can
                 // fall back to its older status calls. The policy gives that answer here where
                 // the other status calls get EACCES.
                 struct statx stx;
                 return syscall(SYS_statx, AT_FDCWD, file.c_str(), AT_EMPTY_PATH, STATX_BASIC_STATS,
                                &stx);
             },
             ENOSYS, true},
            {"parser: the status of a descriptor it holds", P::kParser, O::kAllowed,
             [other] {
                 // |other| was not granted for writing, yet its status may be read: a descriptor
                 // the process already holds opens no new path.
                 struct stat st;
                 return static_cast<long>(fstat(other, &st));
             }},
            {"parser: ftruncate of a descriptor", P::kParser, O::kRefused,
             [other] { return static_cast<long>(ftruncate(other, 0)); }},
            {"parser: a signal to another process", P::kParser, O::kRefused,
             [] { return static_cast<long>(kill(getppid(), 0)); }},
            {"parser: a signal to itself", P::kParser, O::kAllowed,
             [] { return static_cast<long>(kill(getpid(), 0)); }},
            {"parser: faking terminal input", P::kParser, O::kKilled,
             [] {
                 // The filter runs before the kernel looks at the descriptor, so the outcome is
                 // the same whether standard input is a terminal, a pipe or closed.
                 char c = 'x';
                 return static_cast<long>(ioctl(STDIN_FILENO, TIOCSTI, &c));
             }},
            {"parser: isatty", P::kParser, O::kAllowed,
             [] {
                 // Both answers show that the call reached the kernel: success on a terminal,
                 // ENOTTY on anything else. The test can therefore run with or without a terminal
                 // on standard input.
                 struct termios t;
                 return ioctl(STDIN_FILENO, TCGETS, &t) == 0 || errno == ENOTTY ? 0L : -1L;
             }},
            {"parser: clearing its death signal", P::kParser, O::kRefused,
             [] { return static_cast<long>(prctl(PR_SET_PDEATHSIG, 0, 0, 0, 0)); }, EPERM, true},
            {"parser: becoming dumpable", P::kParser, O::kRefused,
             [] { return static_cast<long>(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0)); }, EPERM, true},
            {"parser: naming its thread", P::kParser, O::kAllowed,
             [] { return static_cast<long>(prctl(PR_SET_NAME, "worker", 0, 0, 0)); }},
            {"parser: executable memory", P::kParser, O::kRefused,
             [] {
                 // The address is turned into 0 or -1, the form the loop reads, and errno is left
                 // as mmap set it.
                 void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                 return p == MAP_FAILED ? -1L : 0L;
             },
             EPERM, true},
            {"parser: memory made executable", P::kParser, O::kRefused,
             [] {
                 void* p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                                -1, 0);
                 // A failed mapping is answered with 0, as if allowed, so the case fails.
                 // Returning -1 could let mmap's own EPERM pass for the refusal of mprotect.
                 if (p == MAP_FAILED) return 0L;
                 return static_cast<long>(mprotect(p, 4096, PROT_READ | PROT_EXEC));
             },
             EPERM, true},
            // The walker: reads, and nothing else.
            {"walker: opening to read", P::kWalker, O::kAllowed, openFlags(O_RDONLY)},
            {"walker: opening to write", P::kWalker, O::kRefused, openFlags(O_WRONLY), EPERM, true},
            {"walker: opening to read and write", P::kWalker, O::kRefused, openFlags(O_RDWR), EPERM,
             true},
            {"walker: making a file", P::kWalker, O::kRefused,
             [file] {
                 // Read access with O_CREAT on a name that does not exist yet: the access mode is
                 // one the walker may use, so the creating flag alone is what must be refused.
                 return static_cast<long>(
                         open((file + ".new").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600));
             },
             EPERM, true},
            {"walker: truncating on open", P::kWalker, O::kRefused, openFlags(O_RDONLY | O_TRUNC),
             EPERM, true},
            {"walker: opening to append", P::kWalker, O::kRefused, openFlags(O_RDONLY | O_APPEND),
             EPERM, true},
            {"walker: opening exclusively", P::kWalker, O::kRefused, openFlags(O_RDONLY | O_EXCL),
             EPERM, true},
            {"walker: writing a descriptor it was not given", P::kWalker, O::kRefused,
             [other] { return static_cast<long>(write(other, "x", 1)); }, EPERM, true},
            {"walker: unlink", P::kWalker, O::kRefused,
             [file] { return static_cast<long>(unlink(file.c_str())); }},
            {"walker: chmod", P::kWalker, O::kRefused,
             [file] { return static_cast<long>(chmod(file.c_str(), 0777)); }},
            {"walker: faking terminal input", P::kWalker, O::kKilled,
             [] {
                 char c = 'x';
                 return static_cast<long>(ioctl(STDIN_FILENO, TIOCSTI, &c));
             }},
            // The writer: its output's bytes, and nothing of its mode, owner, length or name.
            {"writer: writing its output", P::kWriter, O::kAllowed,
             [output] { return static_cast<long>(write(output, "rcv", 3)); }},
            {"writer: reserving its output", P::kWriter, O::kAllowed,
             [output] {
                 // FALLOC_FL_KEEP_SIZE sets blocks aside and leaves the file's length as it is.
                 // The same call without the flag would grow the file to 4096 bytes, and is
                 // refused below.
                 return static_cast<long>(fallocate(output, FALLOC_FL_KEEP_SIZE, 0, 4096));
             }},
            {"writer: its output grown by fallocate", P::kWriter, O::kRefused,
             [output] { return static_cast<long>(fallocate(output, 0, 0, 4096)); }},
            {"writer: a hole punched in its output", P::kWriter, O::kRefused,
             [output] {
                 // Linux takes FALLOC_FL_PUNCH_HOLE only together with FALLOC_FL_KEEP_SIZE, so
                 // this mode contains the flag that the reserving call uses. The filter must
                 // compare the whole mode: a test for that one bit would let the hole through.
                 return static_cast<long>(
                         fallocate(output, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 4096));
             }},
            {"writer: its output's mode", P::kWriter, O::kRefused,
             [output] { return static_cast<long>(fchmod(output, 0640)); }},
            {"writer: its output's owner", P::kWriter, O::kRefused,
             [output] { return static_cast<long>(fchown(output, getuid(), getgid())); }},
            {"writer: an attribute on its output", P::kWriter, O::kRefused,
             [output] { return static_cast<long>(fsetxattr(output, "user.x", "1", 1, 0)); }},
            {"writer: its output cut", P::kWriter, O::kRefused,
             [output] { return static_cast<long>(ftruncate(output, 0)); }},
            {"writer: standard error cut", P::kWriter, O::kRefused,
             [] { return static_cast<long>(ftruncate(STDERR_FILENO, 0)); }},
            {"writer: writing another descriptor", P::kWriter, O::kRefused,
             [other] { return static_cast<long>(write(other, "x", 1)); }, EPERM, true},
            {"writer: opening a file", P::kWriter, O::kRefused, openFlags(O_RDONLY), EPERM, true},
            {"writer: the status of its output", P::kWriter, O::kAllowed,
             [output] {
                 struct stat st;
                 return static_cast<long>(fstat(output, &st));
             }},
            {"writer: the status of a path", P::kWriter, O::kRefused,
             [file] {
                 struct stat st;
                 return static_cast<long>(fstatat(AT_FDCWD, file.c_str(), &st, AT_EMPTY_PATH));
             },
             EACCES, true},
            {"writer: renaming in the output's folder", P::kWriter, O::kRefused,
             [folder] { return static_cast<long>(renameat(folder, "old", folder, "older")); }},
            {"writer: linking into the output's folder", P::kWriter, O::kRefused,
             [output, folder] {
                 // Following the link in /proc/self/fd is how a file made by O_TMPFILE is given a
                 // name. The text can be built from the parent's number, since the child holds the
                 // output under the same one.
                 const std::string self = "/proc/self/fd/" + std::to_string(output);
                 return static_cast<long>(
                         linkat(AT_FDCWD, self.c_str(), folder, "linked", AT_SYMLINK_FOLLOW));
             }},
            {"writer: unlinking below the output's folder", P::kWriter, O::kRefused,
             [sub] { return static_cast<long>(unlinkat(sub, "deep", 0)); }},
            {"writer: unlinking by path", P::kWriter, O::kRefused,
             [file] { return static_cast<long>(unlink(file.c_str())); }},
            {"writer: a signal to another process", P::kWriter, O::kRefused,
             [] { return static_cast<long>(kill(getppid(), 0)); }, EPERM, true},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (kSanitizer && c.sanitizerNeedsIt) continue;
        // Only the writer's cases are given anything. The parser and the walker run with an empty
        // grant, to which inSandbox adds its pipe.
        const Granted own = c.policy == P::kWriter ? scene.writer() : Granted();
        SandboxReport report;
        const int result = inSandbox(
                policyOf(c.policy), own,
                [&c] {
                    // Run in the child. The errno of a failed call becomes the exit status: 1 for
                    // EPERM, 13 for EACCES.
                    const long got = c.call();
                    if (got >= 0) return 0;
                    // A call that failed and set no errno must not be reported as 0, which means
                    // success, so it gets a number of its own.
                    return errno == 0 ? 254 : errno;
                },
                &report);
        // Without a filter no outcome says anything about the policy, so the whole test stops here
        // and not just this case.
        ASSERT_TRUE(report.filtered) << "the kernel took no filter";
        switch (c.outcome) {
            case O::kAllowed:
                // A result of 256 or more is not an errno but a signal above 1000, for which
                // strerror would have no name.
                EXPECT_EQ(result, 0) << (result < 256 ? strerror(result) : "killed");
                break;
            case O::kRefused:
                // Being ended by SIGSYS does not pass for a refusal: the process must live on and
                // see the errno.
                EXPECT_EQ(result, c.error) << (result == 0 ? "allowed" : strerror(result));
                break;
            case O::kKilled:
                EXPECT_EQ(result, 1000 + SIGSYS) << (result == 0 ? "allowed" : strerror(result));
                break;
        }
    }
    // Nothing was changed by any refused call.
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file's type bits. 0644 is the 0666 that an ofstream asks for, less a
    // umask of 022, so a chmod to 0777 that got through would show here.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(quendra_test::readFile(file), "mine");
    EXPECT_TRUE(fs::exists(scene.sub + "/deep"));
}

// A call a policy allows only for some arguments, tried with the others in every process: each
// part of each rule (a descriptor, a flag, a process, an advice) is a check of its own, and a
// rule that lost one would let these through. What a process is given is what the tool gives
// it: the parser its sockets and standard error, the walker its socket and standard output and
// error, the writer its output, standard error and folder.
TEST(Sandbox, EveryPolicyRefusesTheArgumentsItDoesNotAllow) {
    Scene scene;
    ASSERT_GE(scene.outputFd, 0) << strerror(errno);
    int given[2];
    // A connected pair whose second end is handed to every process below as its own. The scene's
    // pair stays outside every grant, so the two can be told apart.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, given), 0);
    const std::string file = scene.file;
    const int folder = scene.folderFd, sub = scene.subFd, output = scene.outputFd,
              other = scene.otherFd, unrelated = scene.sockets[0];
    using P = ProcessPolicy;
    // Every row must be refused in each of the three processes, so there is no outcome to choose,
    // only the errno. It is EPERM unless |parserError| or |writerError| says otherwise; the walker
    // has no field of its own and is always held to EPERM. The fields are filled by position, in
    // this order.
    struct Refusal {
        const char* name;
        std::function<long()> call;
        bool sanitizerNeedsIt = false;
        int parserError = EPERM;
        int writerError = EPERM;
        bool walkerMay = false;  // the walk's own call, whatever its arguments
    };
    const std::vector<Refusal> refusals = {
            // fcntl: the flags and duplicates above 2, not locks, owners or plain F_DUPFD.
            {"fcntl F_DUPFD", [other] { return static_cast<long>(fcntl(other, F_DUPFD, 3)); }},
            {"fcntl F_DUPFD_CLOEXEC onto standard error's number",
             [other] {
                 // A filter compares a descriptor's number, not the file behind it. With 2 free,
                 // this call would give |other| the number 2, which all three processes may write
                 // to, and so open a way to the user's file. The close touches the child's table
                 // only.
                 close(STDERR_FILENO);
                 return static_cast<long>(fcntl(other, F_DUPFD_CLOEXEC, STDERR_FILENO));
             }},
            {"fcntl F_DUPFD_CLOEXEC onto a handed descriptor's number",
             [other, given] { return static_cast<long>(fcntl(other, F_DUPFD_CLOEXEC, given[1])); }},
            {"fcntl F_SETOWN",
             [other] { return static_cast<long>(fcntl(other, F_SETOWN, getpid())); }},
            {"fcntl F_SETLK",
             [other] {
                 // The zeroed fields ask for a lock over the whole file from its start, and
                 // |other| is open for writing, so the kernel would grant it.
                 struct flock lock = {};
                 lock.l_type = F_WRLCK;
                 return static_cast<long>(fcntl(other, F_SETLK, &lock));
             }},
            // mmap and mprotect: never executable.
            {"mmap PROT_EXEC",
             [] {
                 // Readable and executable but not writable: executable memory is refused for
                 // itself, not only together with PROT_WRITE.
                 void* p = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS,
                                -1, 0);
                 return p == MAP_FAILED ? -1L : 0L;
             },
             true},
            {"mprotect PROT_EXEC",
             [] {
                 // Mapped without PROT_EXEC first, so that mprotect is the only call that asks for
                 // it. A failed mapping again counts as allowed, and fails the row.
                 void* p = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                 if (p == MAP_FAILED) return 0L;
                 return static_cast<long>(mprotect(p, 4096, PROT_READ | PROT_EXEC));
             },
             true},
            // madvise: an allocator's advice only.
            {"madvise MADV_HWPOISON",
             [] { return static_cast<long>(madvise(reinterpret_cast<void*>(4096), 4096, 100)); },
             true},
            {"madvise MADV_SOFT_OFFLINE",
             [] { return static_cast<long>(madvise(reinterpret_cast<void*>(4096), 4096, 101)); },
             true},
            // clone: a thread's sharing flags, no new process and no namespace.
            {"clone of a process", [] { return syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0); }, true},
            {"clone of a thread in a network namespace",
             [] {
                 // The sharing flags of a thread with one namespace flag added: the filter must
                 // also check the bits that have to be clear, not only those that have to be set.
                 return syscall(SYS_clone,
                                CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD |
                                        CLONE_NEWNET,
                                0, 0, 0, 0);
             },
             true},
            // ioctl: isatty and the window's size, nothing that sets a terminal.
            {"ioctl TCSETS",
             [] {
                 struct termios t = {};
                 return static_cast<long>(ioctl(-1, TCSETS, &t));
             }},
            {"ioctl TIOCSCTTY", [] { return static_cast<long>(ioctl(-1, TIOCSCTTY, 0)); }},
            // prctl: a thread's name only.
            {"prctl PR_SET_DUMPABLE",
             [] { return static_cast<long>(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0)); }, true},
            {"prctl PR_SET_PDEATHSIG",
             [] { return static_cast<long>(prctl(PR_SET_PDEATHSIG, 0, 0, 0, 0)); }, true},
            // prlimit64: its own limits, read, never set and never another's.
            {"prlimit64 setting its own",
             [] {
                 struct rlimit limit;
                 if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1L;
                 return static_cast<long>(prlimit(0, RLIMIT_NOFILE, &limit, nullptr));
             },
             true},
            {"prlimit64 reading another process's",
             [] {
                 // With no new limit given, this only reads. The kernel compares the user ids,
                 // which parent and child share, so the refusal has to come from the filter.
                 struct rlimit limit;
                 return static_cast<long>(prlimit(getppid(), RLIMIT_NOFILE, nullptr, &limit));
             },
             true},
            // kill and tgkill: itself, and its partner where it has one (none here).
            {"kill of another process", [] { return static_cast<long>(kill(getppid(), 0)); }, true},
            {"tgkill of another process",
             [] { return syscall(SYS_tgkill, getppid(), getppid(), 0); }, true},
            // write, writev and pwrite64: the descriptors it was given.
            {"write to a descriptor not given",
             [other] { return static_cast<long>(write(other, "x", 1)); }, true},
            {"writev to a descriptor not given",
             [other] {
                 // writev and pwrite64 are system calls of their own, so each needs the check on
                 // its descriptor that write has; a rule for write alone would leave these two
                 // open.
                 struct iovec data = {const_cast<char*>("x"), 1};
                 return static_cast<long>(writev(other, &data, 1));
             }},
            {"pwrite64 to a descriptor not given",
             [other] { return static_cast<long>(pwrite(other, "x", 1, 0)); }},
            // sendmsg and recvmsg: its own sockets.
            {"sendmsg on a socket not given",
             [unrelated] {
                 char c = 'x';
                 struct iovec data = {&c, 1};
                 struct msghdr message = {};
                 message.msg_iov = &data;
                 message.msg_iovlen = 1;
                 return static_cast<long>(sendmsg(unrelated, &message, MSG_DONTWAIT));
             }},
            {"recvmsg on a socket not given",
             [unrelated] {
                 // Nothing was sent to this end, so without MSG_DONTWAIT a call let through would
                 // block the child and hang the test. With it the call fails with EAGAIN, which is
                 // not the errno expected.
                 char c;
                 struct iovec data = {&c, 1};
                 struct msghdr message = {};
                 message.msg_iov = &data;
                 message.msg_iovlen = 1;
                 return static_cast<long>(recvmsg(unrelated, &message, MSG_DONTWAIT));
             }},
            // openat: the walker's for reading only, the parser's not at all.
            {"openat to write",
             [file] { return static_cast<long>(open(file.c_str(), O_WRONLY | O_CLOEXEC)); }, true,
             EACCES},
            // newfstatat with AT_EMPTY_PATH and a name: a path's status all the same.
            {"newfstatat of a path with AT_EMPTY_PATH",
             [file] {
                 struct stat st;
                 return static_cast<long>(fstatat(AT_FDCWD, file.c_str(), &st, AT_EMPTY_PATH));
             },
             true, EACCES, EACCES, true},
            {"statx of a path with AT_EMPTY_PATH",
             [file] {
                 struct statx stx;
                 return syscall(SYS_statx, AT_FDCWD, file.c_str(), AT_EMPTY_PATH, STATX_BASIC_STATS,
                                &stx);
             },
             true, ENOSYS, ENOSYS, true},
            // The writer's metadata, space and naming calls: none but the reserving of its own
            // output.
            {"fallocate of a descriptor not given",
             [other] { return static_cast<long>(fallocate(other, FALLOC_FL_KEEP_SIZE, 0, 4096)); }},
            {"fallocate of its output other than to reserve",
             [output] {
                 // The writer is given this output to reserve, so only the mode is at fault there;
                 // for the parser and the walker the descriptor is not theirs either.
                 return static_cast<long>(
                         fallocate(output, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, 4096));
             }},
            {"ftruncate of a descriptor not given",
             [other] { return static_cast<long>(ftruncate(other, 0)); }},
            {"fchmod of a descriptor not given",
             [other] { return static_cast<long>(fchmod(other, 0600)); }},
            {"fchown of a descriptor not given",
             [other] { return static_cast<long>(fchown(other, getuid(), getgid())); }},
            {"fsetxattr on a descriptor not given",
             [other] { return static_cast<long>(fsetxattr(other, "user.x", "1", 1, 0)); }},
            {"fchmod of its output", [output] { return static_cast<long>(fchmod(output, 0755)); }},
            {"fchown of its output",
             [output] { return static_cast<long>(fchown(output, getuid(), getgid())); }},
            {"fsetxattr on its output",
             [output] { return static_cast<long>(fsetxattr(output, "user.x", "1", 1, 0)); }},
            {"ftruncate of its output",
             [output] { return static_cast<long>(ftruncate(output, 0)); }},
            {"copy_file_range into its output",
             [output, other] {
                 // This call moves bytes into a file without any write, so even a process that may
                 // write the output is refused it. The explicit offsets leave the file positions
                 // alone, which children share with the test process.
                 loff_t in = 0, out = 0;
                 return static_cast<long>(copy_file_range(other, &in, output, &out, 1, 0));
             }},
            {"copy_file_range into a descriptor not given",
             [output, other] {
                 // The output is empty, so if let through the call would copy nothing and return
                 // 0, which still counts as allowed and fails the row.
                 loff_t in = 0, out = 0;
                 return static_cast<long>(copy_file_range(output, &in, other, &out, 1, 0));
             }},
            // linkat, renameat and unlinkat: names in its output's folder only.
            {"linkat into its output's folder",
             [output, folder] {
                 const std::string self = "/proc/self/fd/" + std::to_string(output);
                 return static_cast<long>(
                         linkat(AT_FDCWD, self.c_str(), folder, "linked", AT_SYMLINK_FOLLOW));
             }},
            {"renameat in its output's folder",
             [folder] { return static_cast<long>(renameat(folder, "old", folder, "older")); }},
            {"unlinkat in its output's folder",
             [folder] { return static_cast<long>(unlinkat(folder, "old", 0)); }},
            {"linkat into another folder",
             [output, sub] {
                 // |sub| is a real folder on the same file system, so a link made there would
                 // succeed if only the folder's number went unchecked.
                 const std::string self = "/proc/self/fd/" + std::to_string(output);
                 return static_cast<long>(
                         linkat(AT_FDCWD, self.c_str(), sub, "linked", AT_SYMLINK_FOLLOW));
             }},
            {"renameat from another folder",
             [folder, sub] { return static_cast<long>(renameat(sub, "deep", folder, "up")); }},
            {"renameat into another folder",
             [folder, sub] { return static_cast<long>(renameat(folder, "old", sub, "old")); }},
            {"unlinkat in another folder",
             [sub] { return static_cast<long>(unlinkat(sub, "deep", 0)); }},
    };
    // The whole table is run once for each process, and each row in a child of its own, so a row
    // that closes a descriptor does not disturb the next.
    for (const P policy : {P::kParser, P::kWalker, P::kWriter}) {
        Granted own;
        // Each process gets the socket for its messages. Only the parser also has it among its
        // writes below; the walker may write to its standard output and error alone.
        own.sockets = {given[1]};
        switch (policy) {
            case P::kParser:
                own.writes = {given[1], STDERR_FILENO};
                break;
            case P::kWalker:
                own.writes = {STDOUT_FILENO, STDERR_FILENO};
                break;
            default:
                own.writes = {output, STDERR_FILENO};
                // Set for the writer only. The other two are left with what Granted holds by
                // default, so they have no output to reserve.
                own.reserved = output;
                break;
        }
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(std::string(policyOf(policy).name) + ": " + r.name);
            if (kSanitizer && r.sanitizerNeedsIt) continue;
            if (policy == P::kWalker && r.walkerMay) continue;
            SandboxReport report;
            const int result = inSandbox(
                    policyOf(policy), own,
                    [&r] {
                        const long got = r.call();
                        if (got >= 0) return 0;
                        return errno == 0 ? 254 : errno;
                    },
                    &report);
            ASSERT_TRUE(report.filtered) << "the kernel took no filter";
            // For the parser and the writer the errno comes from the row, as their status calls on
            // a path, for example, end in EACCES or ENOSYS; for the walker it is EPERM throughout.
            const int expected = policy == P::kParser   ? r.parserError
                                 : policy == P::kWriter ? r.writerError
                                                        : EPERM;
            // A kill fails the row as well, since these calls must come back to the process with
            // an errno. Results above 1000 are named apart because they are signals.
            EXPECT_EQ(result, expected) << (result == 0     ? "allowed"
                                            : result > 1000 ? "killed"
                                                            : strerror(result));
        }
    }
    close(given[0]);
    close(given[1]);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(quendra_test::readFile(file), "mine");
    EXPECT_TRUE(fs::exists(scene.sub + "/deep"));
    // The rename and unlink rows aim at this file, so it would be gone from its place if one of
    // them had got through.
    EXPECT_TRUE(fs::exists(scene.folder + "/old"));
}

// One call as a rule of the table names it, with arguments its comparisons allow (or, where
// |outside|, with one they do not), and how it must end.
struct TableProbe {
    // |what| names the probe in a failure's trace. |args| has six places because a Linux system
    // call takes at most six arguments, and all six are passed whatever the call is.
    std::string what;
    int number;
    long args[6];
    // The test counts probes in an array of four indexed by these values, so a new outcome needs
    // that array to grow with it.
    enum Outcome { kKilled, kFails, kAllowed, kRefused } outcome;
    // The kRefused probes carry EPERM here as well, as both outcomes are compared with this field.
    int error;  // kFails' errno
};

// Whether |policy| allows |number| whatever its arguments, by some rule of its sets.
bool allowsWhatever(const Policy& policy, int number) {
    for (const quendra_tool::SyscallSetInfo* set : quendra_tool::resolvedSets(policy.sets)) {
        for (const quendra_tool::Rule& rule : set->rules) {
            // Only a rule that allows and compares nothing counts. One with checks, or with
            // another action, says nothing about a call with arbitrary arguments.
            if (rule.action != quendra_tool::Action::kAllow || rule.checks.size() != 0) continue;
            for (const quendra_tool::Call& call : rule.calls) {
                if (call.number == number) return true;
            }
        }
    }
    return false;
}

// The table's rules of |policy| that can be tried without what the process holds: each call a
// rule ends the process for or fails, and each value a rule allows an argument to be (and one
// it does not allow, where nothing else allows the call). Every other argument is -1, on which
// every call so named fails harmlessly where the filter lets it through.
std::vector<TableProbe> probesOf(const Policy& policy) {
    using quendra_tool::Action;
    using quendra_tool::ArgCheck;
    std::vector<TableProbe> probes;
    const bool sanitizer = quendra_tool::hasSanitizerRuntime();
    for (const quendra_tool::SyscallSetInfo* set : quendra_tool::resolvedSets(policy.sets)) {
        for (const quendra_tool::Rule& rule : set->rules) {
            // A rule is plain when all its checks list the values an argument may take. Any other
            // kind of check drops the rule. A rule without checks is plain too, since the loop
            // finds nothing against it.
            bool plain = true;
            for (const ArgCheck& check : rule.checks)
                plain = plain && check.kind == ArgCheck::kOneOf;
            // An allowing rule without checks is passed over, as there is no value it refuses. A
            // rule that kills or fails is kept even without checks, and then gives one probe with
            // every argument -1.
            if (!plain || (rule.action == Action::kAllow && rule.checks.size() == 0)) continue;
            for (const quendra_tool::Call& call : rule.calls) {
                // A negative number is no system call that could be made. In a sanitizer build the
                // calls its runtime takes over are left out as well.
                if (call.number < 0 ||
                    (sanitizer && quendra_tool::sanitizerTakesOver(call.number))) {
                    continue;
                }
                if (rule.action == Action::kTrap) {
                    // Answered in the process: fstat's form gets through (to the kernel's EBADF
                    // on descriptor -1), and a path is refused.
                    static struct stat status;
                    // The arguments stand in the order of newfstatat: folder, name, buffer, flags,
                    // then two it does not use. |status| is static because its address is kept in
                    // the probe after this function returns, and is used in a forked child.
                    probes.push_back({std::string(set->name) + " " + call.name + " of \"\"",
                                      call.number,
                                      {-1, reinterpret_cast<long>(""),
                                       reinterpret_cast<long>(&status), AT_EMPTY_PATH, -1, -1},
                                      TableProbe::kFails,
                                      EBADF});
                    // The root folder exists and its status can be read by anyone, so EACCES shows
                    // that the call was answered in the process and was not passed on to the
                    // kernel.
                    probes.push_back({std::string(set->name) + " " + call.name + " of a path",
                                      call.number,
                                      {AT_FDCWD, reinterpret_cast<long>("/"),
                                       reinterpret_cast<long>(&status), AT_EMPTY_PATH, -1, -1},
                                      TableProbe::kFails,
                                      EACCES});
                    continue;
                }
                // Every choice of the values the comparisons list.
                std::vector<std::vector<std::pair<unsigned, const quendra_tool::Named*>>> choices =
                        {{}};
                // Each check multiplies the choices by its number of values: from the one empty
                // choice, a check of two values makes two, and a further one of three makes six.
                // |chosen| is taken by copy, so each value extends a list of its own. Without
                // checks the one empty choice stays, and gives one probe.
                for (const ArgCheck& check : rule.checks) {
                    std::vector<std::vector<std::pair<unsigned, const quendra_tool::Named*>>> more;
                    for (const quendra_tool::Named& value : check.values) {
                        for (auto chosen : choices) {
                            chosen.push_back({check.index, &value});
                            more.push_back(chosen);
                        }
                    }
                    choices = more;
                }
                for (const auto& chosen : choices) {
                    // Starts as a probe of an allowing rule; the two tests further down change the
                    // outcome for a rule that kills or fails.
                    TableProbe probe = {std::string(set->name) + " " + call.name,
                                        call.number,
                                        {-1, -1, -1, -1, -1, -1},
                                        TableProbe::kAllowed,
                                        0};
                    for (const auto& [index, value] : chosen) {
                        // Only the compared arguments are replaced. A check on argument 1 gives
                        // -1, the value, -1, -1, -1, -1.
                        probe.args[index] = static_cast<long>(value->value);
                        probe.what += std::string(" ") + value->name;
                    }
                    if (rule.action == Action::kKill) probe.outcome = TableProbe::kKilled;
                    if (rule.action == Action::kFail) {
                        probe.outcome = TableProbe::kFails;
                        probe.error = static_cast<int>(rule.error.value);
                    }
                    probes.push_back(probe);
                }
                // One more probe for each call of an allowing rule, to show that the comparison is
                // really made. Where another rule allows the call whatever its arguments, a
                // refusal cannot be expected, so none is tried.
                if (rule.action == Action::kAllow && !allowsWhatever(policy, call.number)) {
                    TableProbe outside = {std::string(set->name) + " " + call.name + " outside",
                                          call.number,
                                          {-1, -1, -1, -1, -1, -1},
                                          TableProbe::kRefused,
                                          EPERM};
                    // Every compared argument gets the same number. The probe holds only as long
                    // as no rule lists that number as a value it allows.
                    for (const ArgCheck& check : rule.checks)
                        outside.args[check.index] = 0x7ffffff1;
                    probes.push_back(outside);
                }
            }
        }
    }
    return probes;
}

// The raw call, so that no library wrapper checks or changes the arguments before the filter sees
// them. A failure gives -1 and sets errno; the kernel ignores the arguments a call does not take.
long call(const TableProbe& probe) {
    return syscall(probe.number, probe.args[0], probe.args[1], probe.args[2], probe.args[3],
                   probe.args[4], probe.args[5]);
}

// Every rule of every policy acts as the table says: a call it ends the process for ends it,
// one it fails fails with its errno, a value it allows gets through the filter (the kernel then
// fails the call on its -1 arguments, never with the filter's EPERM), and a value it does not
// allow is refused. So a fault where the filter is built from the table (a rule left out, an
// action or a comparison taken wrong) fails here, row by row.
TEST(Sandbox, EveryRuleActsAsTheTableSays) {
    for (const Policy* policy : quendra_tool::allPolicies()) {
        SCOPED_TRACE(policy->name);
        // Built before the forks, so the addresses some probes hold in their arguments are good in
        // the children too.
        const std::vector<TableProbe> probes = probesOf(*policy);
        // Each kind of rule is there to try, in every policy.
        size_t kinds[4] = {};
        // Guards against a test that passes because there was nothing to try. kFails is counted
        // but not demanded, so a policy with no probe of that kind still passes.
        for (const TableProbe& probe : probes) ++kinds[probe.outcome];
        EXPECT_GE(kinds[TableProbe::kKilled], 1u);
        EXPECT_GE(kinds[TableProbe::kAllowed], 1u);
        EXPECT_GE(kinds[TableProbe::kRefused], 1u);
        std::vector<TableProbe> batch;
        for (const TableProbe& probe : probes) {
            // A call that ends the process needs a child to itself, as no later call could run in
            // it. All the others return, and are gathered to share one child for each policy.
            if (probe.outcome != TableProbe::kKilled) {
                batch.push_back(probe);
                continue;
            }
            SCOPED_TRACE(probe.what);
            SandboxReport report;
            // Either answer is an ordinary exit, so whatever the call returns, surviving it fails
            // the check below.
            const int result = inSandbox(
                    *policy, {}, [&probe] { return call(probe) < 0 ? 0 : 1; }, &report);
            ASSERT_TRUE(report.filtered) << "the kernel took no filter";
            EXPECT_EQ(result, 1000 + SIGSYS);
        }
        // The rest in one child, each call's errno (0: it went through) in turn down a pipe.
        int results[2];
        // The results are read only after inSandbox has waited for the child, so they must all fit
        // in the pipe's buffer. Linux gives it 65536 bytes by default, room for 16384 results of
        // four bytes.
        ASSERT_EQ(pipe(results), 0);
        const int written = results[1];
        Granted own;
        // Without this grant the filter would refuse the child's reports too. inSandbox adds the
        // pipe it uses for its own flags.
        own.writes = {written};
        const int status = inSandbox(*policy, own, [&batch, written] {
            for (const TableProbe& probe : batch) {
                // errno is saved before the write, which could change it.
                const int error = call(probe) < 0 ? errno : 0;
                if (write(written, &error, sizeof(error)) != sizeof(error)) return 1;
            }
            return 0;
        });
        // With the last writing end closed, a read past what the child wrote returns 0 and fails
        // the assertion, where it would otherwise wait for ever.
        close(results[1]);
        EXPECT_EQ(status, 0);
        // Read in the order in which the child made the calls, so each result belongs to the probe
        // at the same place in the batch.
        for (const TableProbe& probe : batch) {
            SCOPED_TRACE(probe.what);
            int error = -1;
            ASSERT_EQ(read(results[0], &error, sizeof(error)), static_cast<ssize_t>(sizeof(error)))
                    << "the child ended before this call";
            switch (probe.outcome) {
                case TableProbe::kFails:
                case TableProbe::kRefused:
                    EXPECT_EQ(error, probe.error) << strerror(error);
                    break;
                default:
                    // A probe with a value the table allows usually ends in an error of the
                    // kernel's, such as EBADF for descriptor -1. Any result but EPERM, 0 included,
                    // shows that it passed the filter.
                    EXPECT_NE(error, EPERM) << "the filter refused a value the table allows";
                    break;
            }
        }
        close(results[0]);
    }
}

// A thread that runs before the sandbox is entered gets the filter too: it is synchronised over
// every thread of the process.
TEST(Sandbox, HoldsThreadsStartedBefore) {
    // inSandbox enters the sandbox before it runs the try, so this test forks by itself to have a
    // thread running first.
    const pid_t child = fork();
    if (child == 0) {
        // The thread waits while this is 0, and it becomes 1 only after enterSandbox has returned.
        // Without that order the socket could be made before the filter was there, and the test
        // would fail by chance.
        std::atomic<int> stage{0};
        // Needs no atomic: the thread writes it before it ends, and the child reads it only after
        // the join.
        int found = 0;
        std::thread early([&] {
            while (stage.load() == 0) usleep(1000);
            found = socket(AF_INET, SOCK_STREAM, 0) < 0 && errno == EPERM ? 0 : 1;
            stage = 2;
        });
        enterSandbox(ProcessPolicy::kParser, {});
        stage = 1;
        early.join();
        _exit(found);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a thread started before still made a socket";
}

// The fuzzer's calls, which open files, under |files|' Landlock rules: Landlock alone holds.
Policy landlockOf(ProcessPolicy files) {
    // A copy, whose file rules alone are replaced. Under the walker's or the writer's own policy a
    // refused open ends in the filter's EPERM before Landlock is asked, so a fault in the file
    // rules would go unseen. Here a refusal has to be Landlock's EACCES.
    Policy policy = policyOf(ProcessPolicy::kFuzzer);
    policy.files = policyOf(files).files;
    return policy;
}

// Each check runs one try in a child, where 0 means it ended as expected; any other number is the
// errno met, or 255 for a call that should have failed. The files are made and looked at again by
// the test process, which stays outside the sandbox.
TEST(Sandbox, FilesAreWhatThePolicySays) {
    if (kSanitizer) GTEST_SKIP() << "a sanitizer build leaves reading to its runtime";
    if (!landlockHere()) GTEST_SKIP() << "the kernel has no Landlock";
    quendra_test::HostRoot root;
    const std::string other = root.path() + "/other", output = root.path() + "/output";
    fs::create_directories(other);
    fs::create_directories(output);
    std::ofstream(other + "/b") << "b";
    std::ofstream(output + "/old") << "old";

    // The parser's rules (none) let it read nothing.
    auto opens = [](const std::string& path) {
        // The path is captured by copy, since the lambda that is returned outlives the argument it
        // came from.
        return [path] { return succeeded(open(path.c_str(), O_RDONLY | O_CLOEXEC)); };
    };
    auto refuses = [](const std::string& path) {
        return [path] { return refusedWith(EACCES, open(path.c_str(), O_RDONLY | O_CLOEXEC)); };
    };
    const Policy parser = landlockOf(ProcessPolicy::kParser);
    // This file is readable by every user and the next one belongs to the test itself, so ordinary
    // permissions would allow both opens.
    EXPECT_EQ(inSandbox(parser, {}, refuses("/etc/passwd")), 0);
    EXPECT_EQ(inSandbox(parser, {}, refuses(other + "/b")), 0);

    // The walker's: reads anything, makes nothing.
    const Policy walker = landlockOf(ProcessPolicy::kWalker);
    EXPECT_EQ(inSandbox(walker, {}, opens("/etc/passwd")), 0);
    // The folder is the test's own and the name is new, so only the file rules stand in the way of
    // making it.
    EXPECT_EQ(inSandbox(walker, {},
                        [&] {
                            return refusedWith(EACCES, open((other + "/new").c_str(),
                                                            O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                        }),
              0);
    // Landlock has a right for making folders apart from the one for making files, so a rule could
    // grant one and not the other.
    EXPECT_EQ(
            inSandbox(walker, {},
                      [&] { return refusedWith(EACCES, mkdir((other + "/made").c_str(), 0755)); }),
            0);
    EXPECT_EQ(quendra_test::readFile(other + "/b"), "b");

    // rcv's writer: it opens, makes and removes nothing, its output's folder included.
    const Policy writer = landlockOf(ProcessPolicy::kWriter);
    EXPECT_EQ(inSandbox(writer, {}, refuses(other + "/b")), 0);
    EXPECT_EQ(inSandbox(writer, {}, refuses(output + "/old")), 0);
    // The same tries in both folders, to show that the output's folder gets no exception. For the
    // file "b" in "other", |made| is "new" in that same folder.
    for (const std::string& file : {other + "/b", output + "/old"}) {
        const std::string made = fs::path(file).parent_path().string() + "/new";
        EXPECT_EQ(inSandbox(writer, {},
                            [&] {
                                return refusedWith(
                                        EACCES,
                                        open(made.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                            }),
                  0);
        // Removing a name is a right over the folder that holds it, not over the file, so it is
        // tried apart from opening and making.
        EXPECT_EQ(inSandbox(writer, {}, [&] { return refusedWith(EACCES, unlink(file.c_str())); }),
                  0);
    }
    EXPECT_TRUE(fs::exists(output + "/old"));
}

}  // namespace
