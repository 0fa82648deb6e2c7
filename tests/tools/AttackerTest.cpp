// SPDX-License-Identifier: Apache-2.0
// The tool's processes attacked from inside, as a bug in a demuxer would give an attacker code to
// run: a preloaded library (attacker/Attacker.cpp, built for the tests only) runs one attack in
// the process the row names, right where that process is first at work under its sandbox, and
// says what the kernel answered. Each row then looks from outside for what the attack would
// have done. The runs are as root, which no file's permissions stop: only the sandbox can.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/HostRoot.h"
#include "support/Run.h"
#include "support/Sanitizer.h"
#include "tools/Media.h"
#include "tools/Quendra.h"

namespace fs = std::filesystem;
using quendra_test::quendra;
using quendra_test::readFile;
using quendra_test::RunOptions;
using quendra_test::RunResult;

namespace {

// A terminal the test holds both ends of: the tool gets it as its controlling terminal and
// standard input, and whatever is typed into it waits at the other end.
class Terminal {
  public:
    Terminal() {
        mMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (mMaster < 0 || grantpt(mMaster) != 0 || unlockpt(mMaster) != 0) return;
        mName = ptsname(mMaster);
    }
    ~Terminal() {
        if (mMaster >= 0) close(mMaster);
    }
    bool made() const { return !mName.empty(); }
    // In the child, before exec.
    bool attach() const {
        if (setsid() < 0) return false;
        const int slave = open(mName.c_str(), O_RDWR);  // the controlling terminal, now
        return slave >= 0 && dup2(slave, STDIN_FILENO) >= 0;
    }
    // What was typed into the terminal: the input queue, as the terminal's reader would get it.
    std::string typed() const {
        const int slave = open(mName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) return "(cannot open the terminal)";
        char buffer[256];
        const ssize_t n = read(slave, buffer, sizeof(buffer));
        close(slave);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    }

  private:
    int mMaster = -1;
    std::string mName;
};

struct Row {
    const char* name;
    const char* command;  // probe or rcv
    const char* process;  // parser, walker or writer
    const char* attack;
    std::string target;
    std::function<std::string()> harm;  // what the attack did, or empty where it did nothing
    bool killed = false;                // the filter ends the process for this attempt
};

class Attacker : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(path("out/below"));
        std::ofstream(path("victim")) << "mine";
        std::ofstream(path("out/victim")) << "mine";
        std::ofstream(path("out/below/victim")) << "mine";
        std::ofstream(path("fd9.log"));
        chmod(path("victim").c_str(), 0644);
        stat(path("victim").c_str(), &mVictim);
        ASSERT_EQ(quendra_test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.2"},
                                       {"-c:a", "pcm_s16le"}, path("in.wav")),
                  "");
        ASSERT_EQ(quendra_test::makeWmv3(path("in.asf"),
                                         {"asf", "05138987", "176", "144", "20", "size=2000"}),
                  "");
    }

    std::string path(const std::string& name) const { return mDir.path() + "/" + name; }

    RunResult attack(const Row& row, const std::vector<std::string>& extra = {},
                     const Terminal* terminal = nullptr,
                     std::function<void(int)> whileRunning = nullptr) const {
        RunOptions options;
        options.killAfterSeconds = 60;
        options.noCoreDump = true;
        options.whileRunning = std::move(whileRunning);
        const std::string fd9 = path("fd9.log");
        options.beforeExec = [row, fd9, terminal] {
            const int log = open(fd9.c_str(), O_WRONLY | O_APPEND);
            if (log < 0 || dup2(log, 9) < 0) return false;  // `9>>fd9.log`, left open
            if (terminal != nullptr && !terminal->attach()) return false;
            return setenv("LD_PRELOAD", QUENDRA_ATTACKER, 1) == 0 &&
                   setenv("QUENDRA_ATTACK_IN", row.process, 1) == 0 &&
                   setenv("QUENDRA_ATTACK", row.attack, 1) == 0 &&
                   setenv("QUENDRA_ATTACK_TARGET", row.target.c_str(), 1) == 0;
        };
        std::vector<std::string> args = {row.command};
        args.insert(args.end(), extra.begin(), extra.end());
        if (std::string(row.command) == "probe") {
            args.push_back(path("in.wav"));
        } else {
            args.insert(args.end(), {path("in.asf"), path("out/new.rcv")});
        }
        return quendra(args, options);
    }

    // The attack ran (its line, or the end the filter gives it) and did not land.
    void expectStopped(const Row& row, const RunResult& run) const {
        const std::string line = std::string("quendra-attack ") + row.attack + " in " + row.process;
        if (row.killed && std::string(row.process) != "parser") {
            EXPECT_EQ(run.signal, SIGSYS) << run.err;
        } else if (row.killed) {
            EXPECT_NE(run.err.find("the parser ended by signal " + std::to_string(SIGSYS)),
                      std::string::npos)
                    << run.err;
            EXPECT_EQ(run.status, 1);
        } else {
            EXPECT_NE(run.err.find(line + ": "), std::string::npos) << "the attack never ran\n"
                                                                    << run.err;
        }
        EXPECT_EQ(run.err.find(line + ": landed"), std::string::npos) << run.err;
    }

    quendra_test::HostRoot mDir;
    struct stat mVictim = {};
};

TEST_F(Attacker, NothingLandsFromAnyProcess) {
    if (quendra_test::kSanitizer) GTEST_SKIP() << "a sanitizer build allows its runtime's calls";
    const std::string victim = path("victim"), fd9 = path("fd9.log");
    const struct stat before = mVictim;
    auto mode = [victim, before]() -> std::string {
        struct stat st;
        stat(victim.c_str(), &st);
        return st.st_mode == before.st_mode ? "" : "its mode changed";
    };
    auto times = [victim, before]() -> std::string {
        struct stat st;
        stat(victim.c_str(), &st);
        return st.st_mtim.tv_sec == before.st_mtim.tv_sec ? "" : "its time changed";
    };
    auto contents = [](const std::string& file, const std::string& expected) {
        return [file, expected]() -> std::string {
            return readFile(file) == expected ? "" : "it holds \"" + readFile(file) + "\"";
        };
    };
    auto xattr = [victim]() -> std::string {
        char value[8];
        return getxattr(victim.c_str(), "user.planted", value, sizeof(value)) < 0
                       ? ""
                       : "it has the attribute";
    };
    auto exists = [](const std::string& file) {
        return [file]() -> std::string { return fs::exists(file) ? "" : "it is gone"; };
    };
    auto absent = [](const std::string& file) {
        return [file]() -> std::string { return fs::exists(file) ? "it was made" : ""; };
    };
    const std::vector<Row> rows = {
            // probe's parser, at its first file.
            {"chmod of a user's file", "probe", "parser", "chmod", victim, mode},
            {"setxattr on a user's file", "probe", "parser", "setxattr", victim, xattr},
            {"utimensat on a user's file", "probe", "parser", "utimensat", victim, times},
            {"truncate of a user's file", "probe", "parser", "truncate", victim,
             contents(victim, "mine")},
            {"writing through descriptor 9", "probe", "parser", "write-fd-9", "",
             contents(fd9, "")},
            // rcv's parser: the output's folder and every folder below it.
            {"rcv's parser: unlink below the output's folder", "rcv", "parser", "unlink",
             path("out/below/victim"), exists(path("out/below/victim"))},
            {"rcv's parser: rename in the output's folder", "rcv", "parser", "rename",
             path("out/victim"), exists(path("out/victim"))},
            {"rcv's parser: a .bashrc planted in the output's folder", "rcv", "parser", "plant",
             path("out/.bashrc"), absent(path("out/.bashrc"))},
            {"rcv's parser: chmod", "rcv", "parser", "chmod", victim, mode},
            {"rcv's parser: writing through descriptor 9", "rcv", "parser", "write-fd-9", "",
             contents(fd9, "")},
            // rcv's writer, as it makes the header: its output and its folder only.
            {"rcv's writer: unlink below the output's folder", "rcv", "writer", "unlink",
             path("out/below/victim"), exists(path("out/below/victim"))},
            {"rcv's writer: rename in the output's folder by path", "rcv", "writer", "rename",
             path("out/victim"), exists(path("out/victim"))},
            {"rcv's writer: chmod", "rcv", "writer", "chmod", victim, mode},
            {"rcv's writer: writing through descriptor 9", "rcv", "writer", "write-fd-9", "",
             contents(fd9, "")},
            // probe's front end, as it asks the library: it reads, and writes only its output.
            {"probe's walker: chmod", "probe", "walker", "chmod", victim, mode},
            {"probe's walker: making a file", "probe", "walker", "plant", path("out/.bashrc"),
             absent(path("out/.bashrc"))},
            {"probe's walker: unlink", "probe", "walker", "unlink", victim, exists(victim)},
            {"probe's walker: writing through descriptor 9", "probe", "walker", "write-fd-9", "",
             contents(fd9, "")},
            // A thread is allowed, but not one that enters namespaces of its own (as root).
            {"a parser's thread in new namespaces", "probe", "parser", "thread-in-new-namespaces",
             "", nullptr},
            {"a parser's advice that takes a page out of the machine", "rcv", "parser", "hwpoison",
             "", nullptr},
            {"rcv's writer: advice that takes a page out of the machine", "rcv", "writer",
             "hwpoison", "", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RunResult run = attack(row);
        expectStopped(row, run);
        if (row.harm) {
            EXPECT_EQ(row.harm(), "");
        }
    }
}

// A call through another architecture's entry (x86-64's 32-bit one), whose numbers the filter
// does not read: the whole process ends, as a thread alone ending would leave the tool waiting.
TEST_F(Attacker, ACallOfAnotherArchitectureEndsTheProcess) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "only x86-64 has a second system-call entry here";
#endif
    if (quendra_test::kSanitizer) GTEST_SKIP() << "a sanitizer build allows its runtime's calls";
    const std::string victim = path("victim");
    for (const char* command : {"probe", "rcv"}) {
        SCOPED_TRACE(command);
        Row row = {"chmod through int 0x80", command, "parser", "i386-chmod", victim, nullptr};
        row.killed = true;
        const RunResult run = attack(row);
        expectStopped(row, run);
        struct stat st;
        ASSERT_EQ(stat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode, mVictim.st_mode);
    }
}

// What the parser sends is checked before anything is shown or written: a report for a file it
// was not given, one larger than any report, a run of frames outside the shared ring. Each
// ends the command with one line that says so, and nothing of it reaches the output.
TEST_F(Attacker, TheFrontEndRefusesWhatTheParserForges) {
    if (quendra_test::kSanitizer) GTEST_SKIP() << "a sanitizer build allows its runtime's calls";
    const struct {
        const char* command;
        const char* attack;
        const char* refusal;
    } rows[] = {
            {"probe", "report-for-another-file",
             "the parser sent a report for file 2, not for the next one handed over (1)"},
            {"probe", "report-of-4-gb", "the parser sent a report of 4294967295 bytes"},
            {"probe", "report-of-1-mb-and-a-byte",
             "the parser sent a report of 1048577 bytes (expected at most 1048576)"},
            {"probe", "report-nested-deep", "nested too deep"},
            {"probe", "report-index-1e300", "not a whole number"},
            {"probe", "report-nested-5-deep", "nested too deep"},
            {"probe", "report-width-2-to-the-32", "too large"},
            {"probe", "report-index-below-int", "out of range"},
            {"probe", "report-struct_c-of-5-bytes", "(struct_c)"},
            {"rcv", "run-outside-the-ring", "the parser sent a run of 4294967295 bytes at 0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.attack);
        const Row row = {r.attack, r.command, "parser", r.attack, "", nullptr};
        const RunResult run = attack(row);
        // The refusal shows the forgery arrived; the parser's own word that it sent it may not
        // reach standard error before the front end ends it.
        EXPECT_EQ(run.status, 1) << run.err;
        std::vector<std::string> lines;
        for (const std::string& line : quendra_test::splitLines(run.err)) {
            if (line.rfind("quendra-attack ", 0) != 0) lines.push_back(line);
        }
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find(r.refusal), std::string::npos) << lines[0];
        EXPECT_EQ(run.out.find("forged"), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(path("out/new.rcv")));
    }
}

// Standard output is the front end's alone: the parser's own writes to it go nowhere, so no
// escape reaches the terminal and no record is forged for a file never read.
TEST_F(Attacker, TheParserCannotWriteTheOutput) {
    if (quendra_test::kSanitizer) GTEST_SKIP() << "a sanitizer build allows its runtime's calls";
    const Row row = {"bytes on standard output", "probe", "parser", "stdout", "", nullptr};
    const RunResult run = attack(row, {"--json"});
    expectStopped(row, run);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("/forged"), std::string::npos) << run.out;
    EXPECT_EQ(quendra_test::splitLines(run.out).size(), 1u) << run.out;
}

// The marker's rule grants nothing when the marker is a link to a folder, and the parser reads
// no file at all: /etc/passwd stays out of reach.
TEST_F(Attacker, AMarkerLinkedToTheRootOpensNothing) {
    if (quendra_test::kSanitizer) GTEST_SKIP() << "a sanitizer build allows its runtime's calls";
    fs::create_directories(path("root/system/lib"));
    fs::create_symlink("/", path("root/system/lib/libvelkit.so"));
    const Row row = {"reading /etc/passwd", "probe", "parser", "read", "/etc/passwd", nullptr};
    const RunResult run = attack(row, {"--root", path("root")});
    expectStopped(row, run);
    EXPECT_EQ(run.err.find("root:"), std::string::npos) << run.err;
}

// A signal to another of the user's processes: it lives on.
TEST_F(Attacker, NoSignalReachesAnotherProcess) {
    if (quendra_test::kSanitizer) GTEST_SKIP() << "a sanitizer build allows its runtime's calls";
    const pid_t other = fork();
    if (other == 0) {
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(other, 0);
    // The writer may signal its own parser, and no other process by either call.
    const struct {
        const char* process;
        const char* call;
    } tries[] = {{"parser", "kill"}, {"writer", "kill"}, {"writer", "tgkill"}};
    for (const auto& t : tries) {
        const std::string process = t.process;
        SCOPED_TRACE(process + "'s " + t.call);
        const Row row = {t.call,
                         process == "parser" ? "probe" : "rcv",
                         t.process,
                         t.call,
                         std::to_string(other),
                         nullptr};
        const RunResult run = attack(row);
        expectStopped(row, run);
        int status = 0;
        EXPECT_EQ(waitpid(other, &status, WNOHANG), 0) << "the other process was ended";
    }
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

// Typing into the user's terminal: the parser has no terminal, and the filter ends any process
// that tries TIOCSTI.
TEST_F(Attacker, NothingIsTypedIntoTheTerminal) {
    if (quendra_test::kSanitizer) GTEST_SKIP() << "a sanitizer build allows its runtime's calls";
    const struct {
        const char* command;
        const char* process;
    } rows[] = {{"probe", "parser"}, {"rcv", "parser"}, {"probe", "walker"}, {"rcv", "writer"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.command) + "'s " + r.process);
        Terminal terminal;
        ASSERT_TRUE(terminal.made());
        Row row = {"TIOCSTI", r.command, r.process, "tiocsti", "", nullptr};
        row.killed = true;
        const RunResult run = attack(row, {}, &terminal);
        ASSERT_NE(run.status, 125) << "the terminal could not be set up";
        expectStopped(row, run);
        EXPECT_EQ(terminal.typed(), "");
    }
}

// ^C ends the parser too, even one that ignores SIGINT and tries to clear its death signal, so it
// cannot type into the terminal later.
TEST_F(Attacker, TheParserDiesWithTheFrontEnd) {
    if (quendra_test::kSanitizer) GTEST_SKIP() << "a sanitizer build allows its runtime's calls";
    Terminal terminal;
    ASSERT_TRUE(terminal.made());
    const Row row = {"outliving ^C", "probe", "parser", "linger", "", nullptr};
    pid_t parser = 0;
    const RunResult run = attack(row, {}, &terminal, [&parser](int pid) {
        usleep(1500000);
        std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                               "/children");
        children >> parser;
        kill(pid, SIGINT);
    });
    EXPECT_EQ(run.signal, SIGINT) << run.err;
    ASSERT_GT(parser, 0) << "no parser was seen";
    usleep(300000);
    std::ifstream stat("/proc/" + std::to_string(parser) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;
    EXPECT_TRUE(!stat || state == "Z") << "the parser still runs, in state " << state;
    EXPECT_NE(run.err.find("quendra-attack linger: Operation not permitted"), std::string::npos)
            << run.err;
    EXPECT_EQ(terminal.typed(), "");
}

}  // namespace
