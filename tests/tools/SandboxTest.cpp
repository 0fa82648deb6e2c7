// The sandbox the media commands parse in, seen from inside: a child enters it as the tool does,
// then tries what it must refuse, and what it must still allow. Entering is for good, so every
// case runs in a child of its own.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/io_uring.h>
#include <sched.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "Sandbox.h"
#include "support/HostRoot.h"
#include "support/Run.h"
#include "support/Sanitizer.h"

namespace fs = std::filesystem;
using quendra_tool::enterSandbox;
using quendra_tool::FilePolicy;
using quendra_tool::SandboxReport;

namespace {

using quendra_test::kSanitizer;

// What a child found: 0 when the try went as it must, else the errno it got (or 255 where the
// call succeeded and should not have).
using Try = std::function<int()>;

int refusedWith(int expected, long result) {
    if (result >= 0) return 255;
    return errno == expected ? 0 : errno;
}

int succeeded(long result) {
    return result >= 0 ? 0 : errno;
}

// Enters the sandbox with |policy| in a child, then tries; the child's status is the try's.
int inSandbox(const FilePolicy& policy, const Try& attempt, SandboxReport* seen = nullptr) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const SandboxReport report = enterSandbox(policy);
        const char flags[2] = {static_cast<char>(report.filtered),
                               static_cast<char>(report.restricted)};
        (void)!write(pipeFds[1], flags, sizeof(flags));
        _exit(attempt());
    }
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

bool landlockHere() {
    static const bool here = [] {
        SandboxReport report;
        inSandbox(
                {}, [] { return 0; }, &report);
        return report.restricted;
    }();
    return here;
}

TEST(Sandbox, RefusesWhatParsingNeverNeeds) {
    struct Case {
        const char* name;
        Try attempt;
        bool sanitizerNeedsIt = false;  // the sanitizer runtime's: left allowed in its build
    };
    const Case cases[] = {
            {"running a program",
             [] {
                 char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
                 return refusedWith(EPERM, execv("/bin/true", argv));
             },
             true},
            {"a new process", [] { return refusedWith(EPERM, fork()); }, true},
            {"a network socket",
             [] { return refusedWith(EPERM, socket(AF_INET, SOCK_STREAM, 0)); }},
            {"an IPv6 socket", [] { return refusedWith(EPERM, socket(AF_INET6, SOCK_DGRAM, 0)); }},
            {"a local socket", [] { return refusedWith(EPERM, socket(AF_UNIX, SOCK_STREAM, 0)); }},
            {"tracing",
             [] { return refusedWith(EPERM, ptrace(PTRACE_TRACEME, 0, nullptr, nullptr)); }, true},
            {"another process's memory",
             [] {
                 char buffer[8];
                 struct iovec local = {buffer, sizeof(buffer)};
                 struct iovec remote = {buffer, sizeof(buffer)};
                 return refusedWith(EPERM, process_vm_readv(getppid(), &local, 1, &remote, 1, 0));
             }},
            {"a mount",
             [] { return refusedWith(EPERM, mount("none", "/mnt", "tmpfs", 0, nullptr)); }},
            {"a namespace", [] { return refusedWith(EPERM, unshare(CLONE_NEWUSER)); }},
            {"a kernel module",
             [] { return refusedWith(EPERM, syscall(SYS_init_module, nullptr, 0, "")); }},
            {"a key",
             [] { return refusedWith(EPERM, syscall(SYS_add_key, "user", "k", "v", 1, -3)); }},
            {"io_uring",
             [] {
                 struct io_uring_params params = {};
                 return refusedWith(EPERM, syscall(SYS_io_uring_setup, 4, &params));
             }},
            {"BPF", [] { return refusedWith(EPERM, syscall(SYS_bpf, 0, nullptr, 0)); }},
            {"another identity", [] { return refusedWith(EPERM, setuid(getuid())); }},
            {"a thread still starts",
             [] {
                 std::atomic<bool> ran{false};
                 std::thread thread([&] { ran = true; });
                 thread.join();
                 return ran ? 0 : 1;
             }},
            {"no_new_privs is set",
             [] { return prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1 ? 0 : 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (kSanitizer && c.sanitizerNeedsIt) continue;
        SandboxReport report;
        const int result = inSandbox({}, c.attempt, &report);
        ASSERT_TRUE(report.filtered) << "the kernel took no filter";
        EXPECT_EQ(result, 0) << (result == 255 ? "allowed" : strerror(result));
    }
}

// A thread that runs before the sandbox is entered gets the filter too: it is synchronised over
// every thread of the process.
TEST(Sandbox, HoldsThreadsStartedBefore) {
    const pid_t child = fork();
    if (child == 0) {
        std::atomic<int> stage{0};
        int found = 0;
        std::thread early([&] {
            while (stage.load() == 0) usleep(1000);
            found = refusedWith(EPERM, socket(AF_INET, SOCK_STREAM, 0));
            stage = 2;
        });
        enterSandbox({});
        stage = 1;
        early.join();
        _exit(found);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a thread started before still made a socket";
}

TEST(Sandbox, FilesAreWhatThePolicySays) {
    if (kSanitizer) GTEST_SKIP() << "a sanitizer build leaves reading to its runtime";
    if (!landlockHere()) GTEST_SKIP() << "the kernel has no Landlock";
    quendra_test::HostRoot root;
    const std::string allowed = root.path() + "/allowed", other = root.path() + "/other",
                      output = root.path() + "/output";
    fs::create_directories(allowed + "/sub");
    fs::create_directories(other);
    fs::create_directories(output);
    std::ofstream(allowed + "/sub/a") << "a";
    std::ofstream(other + "/b") << "b";
    std::ofstream(root.path() + "/marker") << "m";
    std::ofstream(output + "/old") << "old";

    auto opens = [](const std::string& path) {
        return [path] { return succeeded(open(path.c_str(), O_RDONLY | O_CLOEXEC)); };
    };
    auto refuses = [](const std::string& path) {
        return [path] { return refusedWith(EACCES, open(path.c_str(), O_RDONLY | O_CLOEXEC)); };
    };
    // The parser's policy: a folder given, and one file.
    FilePolicy reads;
    reads.readable = {allowed, root.path() + "/marker"};
    EXPECT_EQ(inSandbox(reads, opens(allowed + "/sub/a")), 0) << "a file under a given folder";
    EXPECT_EQ(inSandbox(reads, opens(root.path() + "/marker")), 0) << "the one file given";
    EXPECT_EQ(inSandbox(reads, refuses(other + "/b")), 0) << "a file beside the given folder";
    EXPECT_EQ(inSandbox(reads, refuses("/etc/passwd")), 0);
    EXPECT_EQ(inSandbox(reads,
                        [&] {
                            return refusedWith(EACCES, open((allowed + "/new").c_str(),
                                                            O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                        }),
              0)
            << "nothing is made where reading is allowed";

    // The walker's: reads anything, makes, writes and truncates nothing. Its system-call filter
    // refuses each open for writing, so that Landlock need not look at an open for reading.
    FilePolicy walker;
    walker.readAnywhere = true;
    EXPECT_EQ(inSandbox(walker, opens("/etc/passwd")), 0);
    for (const int flags : {O_WRONLY | O_CREAT, O_RDWR, O_RDONLY | O_TRUNC}) {
        EXPECT_EQ(inSandbox(walker,
                            [&] {
                                return refusedWith(EPERM, open((other + "/b").c_str(),
                                                               flags | O_CLOEXEC, 0644));
                            }),
                  0)
                << "flags " << flags;
    }
    EXPECT_EQ(inSandbox(walker,
                        [&] { return refusedWith(EPERM, truncate((other + "/b").c_str(), 0)); }),
              0);
    EXPECT_EQ(quendra_test::readFile(other + "/b"), "b");

    // rcv's: its output's folder takes files, as rcv makes them: an O_TMPFILE file named by
    // linkat through /proc, then renamed over the old file. Nothing else is made or read.
    const int folder = open(output.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int scratch = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    ASSERT_GE(scratch, 0) << strerror(errno);
    FilePolicy writes;
    writes.namingFolders = {folder};
    EXPECT_EQ(inSandbox(writes,
                        [&] {
                            const std::string self = "/proc/self/fd/" + std::to_string(scratch);
                            if (linkat(AT_FDCWD, self.c_str(), folder, ".named",
                                       AT_SYMLINK_FOLLOW) != 0)
                                return errno;
                            return succeeded(renameat(folder, ".named", folder, "old"));
                        }),
              0);
    EXPECT_EQ(inSandbox(writes, refuses(allowed + "/sub/a")), 0);
    EXPECT_EQ(inSandbox(writes,
                        [&] {
                            return refusedWith(EACCES, open((other + "/new").c_str(),
                                                            O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                        }),
              0);
    close(scratch);
    close(folder);
}

}  // namespace
