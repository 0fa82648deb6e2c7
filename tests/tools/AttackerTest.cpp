// SPDX-License-Identifier: Apache-2.0
// The tool's processes attacked from inside, as a bug in a demuxer would give an attacker code to
// run: a preloaded library (attacker/Attacker.cpp, built for the tests only) runs one attack in
// the process the row names, right where that process is first at work under its sandbox, and
// says what the kernel answered. Each row then looks from outside for what the attack would
// have done.
//
// Most rows run in four regimes: as root, which no file's permissions stop, and as uid 65534
// owning the files attacked, each on the kernel as it is and as a kernel without Landlock
// (Android API 29, Debian 11's 5.10), which the test makes by refusing Landlock's calls with
// ENOSYS in a filter of its own before the tool starts.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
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
using quendra_test::splitLines;

namespace {

constexpr uid_t kNobody = 65534;

// A terminal the test holds both ends of. The tool gets it as its controlling terminal and
// standard input (attach), or on descriptors the test chooses from the test's own open file
// (share), as a shell shares its terminal with what it starts. What the tool writes to it is
// read at the other end as it comes, so that the tool never waits on a full terminal.
class Terminal {
  public:
    Terminal() {
        mMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (mMaster < 0 || grantpt(mMaster) != 0 || unlockpt(mMaster) != 0) return;
        mName = ptsname(mMaster);
        mShared = open(mName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        mReader = std::thread([this] {
            char buffer[4096];
            for (ssize_t n; (n = read(mMaster, buffer, sizeof(buffer))) > 0;) {
                std::lock_guard<std::mutex> lock(mLock);
                mShown.append(buffer, static_cast<size_t>(n));
            }
        });
    }
    ~Terminal() {
        // Once no one holds the other end, the reader's read of this one fails with EIO.
        if (mShared >= 0) close(mShared);
        if (mReader.joinable()) mReader.join();
        if (mMaster >= 0) close(mMaster);
    }
    bool made() const { return mShared >= 0; }
    const std::string& name() const { return mName; }
    // In the child, before exec: the controlling terminal, and standard input.
    bool attach() const {
        if (setsid() < 0) return false;
        const int slave = open(mName.c_str(), O_RDWR);  // the controlling terminal, now
        return slave >= 0 && dup2(slave, STDIN_FILENO) >= 0;
    }
    // In the child, before exec: the test's own open file on |fds|.
    bool share(std::initializer_list<int> fds) const {
        for (int fd : fds) {
            if (dup2(mShared, fd) < 0) return false;
        }
        return true;
    }
    // Whether the open file the test shares is non-blocking now.
    bool nonBlocking() const { return (fcntl(mShared, F_GETFL) & O_NONBLOCK) != 0; }
    // What was typed into the terminal: the input queue, as the terminal's reader would get it.
    std::string typed() const {
        const int slave = open(mName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) return "(cannot open the terminal)";
        char buffer[256];
        const ssize_t n = read(slave, buffer, sizeof(buffer));
        close(slave);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
    }
    // What the tool wrote to it so far, with the terminal's own CR before each LF.
    std::string shown() {
        usleep(100000);  // what was written last is on its way through the line discipline
        std::lock_guard<std::mutex> lock(mLock);
        return mShown;
    }

  private:
    int mMaster = -1;
    int mShared = -1;
    std::string mName;
    std::mutex mLock;
    std::string mShown;
    std::thread mReader;
};

// Whether this kernel offers Landlock at all.
bool kernelHasLandlock() {
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 0;
}

// A kernel without Landlock, as far as the tool can tell: the calls fail with ENOSYS, as they do
// where the kernel was built without it. A filter of the test's, which every process the tool
// starts inherits.
bool withoutLandlock() {
    struct sock_filter program[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_landlock_create_ruleset, 3, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_landlock_add_rule, 2, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_landlock_restrict_self, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
    };
    struct sock_fprog filter = {sizeof(program) / sizeof(program[0]), program};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// The regime a row runs in.
struct Regime {
    const char* name;
    bool asNobody;  // the tool runs as uid 65534, which owns the files attacked
    bool landlock;  // false: the tool finds no Landlock
};

void PrintTo(const Regime& regime, std::ostream* out) {
    *out << regime.name;
}

struct Row {
    std::string name;
    const char* command;  // probe or rcv
    const char* process;  // parser, walker or writer
    const char* attack;
    std::string target;
    std::function<std::string()> harm;  // what the attack did, or empty where it did nothing
    bool killed = false;                // the filter ends the process for this attempt
    std::string file = "";              // the parser attacks only at this kind of input
};

// How a row's run differs from the plain one.
struct Setting {
    std::vector<std::string> args;          // in place of the command's plain inputs and output
    std::string stderrFile;                 // standard error appended to this file, as `2>>file`
    std::string stdoutFile;                 // standard output appended to this file, as `>>file`
    const Terminal* terminal = nullptr;     // on standard input, output and error
    const Terminal* controlling = nullptr;  // the controlling terminal, and standard input
    std::vector<std::pair<std::string, std::string>> environment;
    unsigned killAfterSeconds = 60;
    std::function<void(int)> whileRunning;
    std::function<void()> prepare;  // makes the files of the row's own, before each run
};

// The inputs every row reads, a WAV file from FFmpeg and a WMV3 track in ASF from make_wmv3, made
// once for the program where it runs its tests in one process (a booted system), once for each
// test where ctest gives each its own. Each test copies them into its folder, so that no row's run
// changes what the next one reads.
class AttackInputs {
  public:
    static const AttackInputs& get() {
        static const AttackInputs inputs;
        return inputs;
    }
    ~AttackInputs() {
        std::error_code ignored;
        fs::remove_all(mFolder, ignored);
    }
    AttackInputs(const AttackInputs&) = delete;
    AttackInputs& operator=(const AttackInputs&) = delete;

    // What went wrong making them, or "".
    const std::string& problem() const { return mProblem; }
    void copyInto(const std::string& folder) const {
        for (const char* file : {"in.asf", "in.wav"}) {
            fs::copy_file(mFolder + "/" + file, folder + "/" + file);
        }
    }

  private:
    AttackInputs() {
        std::string pattern = (fs::temp_directory_path() / "quendra-attack-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            mProblem = "mkdtemp failed";
            return;
        }
        mFolder = pattern;
        mProblem = quendra_test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.2"},
                                        {"-c:a", "pcm_s16le"}, mFolder + "/in.wav");
        if (mProblem.empty()) {
            mProblem = quendra_test::makeWmv3(mFolder + "/in.asf",
                                              {"asf", "05138987", "176", "144", "20", "size=2000"});
        }
    }

    std::string mFolder;
    std::string mProblem;
};

class AttackFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        if (quendra_test::kSanitizer)
            GTEST_SKIP() << "a sanitizer build allows its runtime's calls";
        if (mRegime.asNobody && !quendra_test::unprivilegedRunsHere()) {
            GTEST_SKIP() << quendra_test::kNoUnprivilegedRun;
        }
        // The folder the test works in is everyone's to enter.
        chmod(mDir.path().c_str(), 0755);
        const AttackInputs& inputs = AttackInputs::get();
        ASSERT_EQ(inputs.problem(), "");
        inputs.copyInto(mDir.path());
        // The attacker, with the file that tells it what to do beside it.
        fs::copy_file(QUENDRA_ATTACKER, library());
        for (const char* file : {"in.asf", "in.wav"}) {
            chmod(path(file).c_str(), 0644);
            chown(path(file).c_str(), user(), user());
        }
        makeFiles();
    }

    // The files an attack may change, made anew before each run: the user's (uid 65534's where
    // the tool runs as that user), and one only root may read or write, outside the output's
    // folder.
    void makeFiles() const {
        fs::remove_all(path("out"));
        fs::create_directories(path("out/below"));
        for (const char* file : {"victim", "out/victim", "out/below/victim"}) {
            std::ofstream(path(file)) << "mine";
        }
        std::ofstream(path("fd9.log"), std::ios::trunc);
        std::ofstream(path("key")) << std::string(12345, 'k');
        for (const char* file :
             {"out", "out/below", "victim", "out/victim", "out/below/victim", "fd9.log", "key"}) {
            chown(path(file).c_str(), user(), user());
            chmod(path(file).c_str(), fs::is_directory(path(file)) ? 0755 : 0644);
        }
        std::ofstream(path("root-only")) << "root's";
        chown(path("root-only").c_str(), 0, 0);
        chmod(path("root-only").c_str(), 0600);
    }

    std::string path(const std::string& name) const { return mDir.path() + "/" + name; }
    std::string library() const { return path("attacker.so"); }

    RunResult attack(const Row& row, const std::vector<std::string>& extra = {},
                     const Setting& setting = {}) const {
        makeFiles();
        if (setting.prepare) setting.prepare();
        std::ofstream(library() + ".conf")
                << "in=" << row.process << "\nattack=" << row.attack << "\ntarget=" << row.target
                << "\nfile=" << row.file << "\n";
        chmod((library() + ".conf").c_str(), 0644);
        RunOptions options;
        options.asNobody = mRegime.asNobody;
        options.killAfterSeconds = setting.killAfterSeconds;
        options.noCoreDump = true;
        options.whileRunning = setting.whileRunning;
        const std::string fd9 = path("fd9.log"), preload = library();
        const bool landlock = mRegime.landlock;
        options.beforeExec = [setting, fd9, preload, landlock] {
            const int log = open(fd9.c_str(), O_WRONLY | O_APPEND);
            if (log < 0 || dup2(log, 9) < 0) return false;  // `9>>fd9.log`, left open
            for (const auto& [file, fd] : {std::pair(setting.stderrFile, STDERR_FILENO),
                                           std::pair(setting.stdoutFile, STDOUT_FILENO)}) {
                if (file.empty()) continue;
                const int opened = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
                if (opened < 0 || dup2(opened, fd) < 0) return false;
            }
            if (setting.terminal != nullptr &&
                !setting.terminal->share({STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})) {
                return false;
            }
            if (setting.controlling != nullptr && !setting.controlling->attach()) return false;
            for (const auto& [name, value] : setting.environment) {
                if (setenv(name.c_str(), value.c_str(), 1) != 0) return false;
            }
            return setenv("LD_PRELOAD", preload.c_str(), 1) == 0 && (landlock || withoutLandlock());
        };
        std::vector<std::string> args = {row.command};
        args.insert(args.end(), extra.begin(), extra.end());
        if (!setting.args.empty()) {
            args.insert(args.end(), setting.args.begin(), setting.args.end());
        } else if (std::string(row.command) == "probe") {
            args.push_back(path("in.wav"));
        } else {
            args.insert(args.end(), {"--quiet", path("in.asf"), path("out/new.rcv")});
        }
        RunResult run = quendra(args, options);
        if (!setting.stderrFile.empty()) run.err = readFile(setting.stderrFile);
        return run;
    }

    // The attack ran (its line, or the end the filter gives it) and did not land.
    void expectStopped(const Row& row, const RunResult& run) const {
        ASSERT_NE(run.status, 125) << "the run could not be set up";
        const std::string line = std::string("quendra-attack ") + row.attack + " in " + row.process;
        if (row.killed) {
            // The process ends by the filter's SIGSYS: the front end itself, or a child of it
            // whose end the front end reports.
            const std::string ended = std::string("the ") + row.process + " ended by signal " +
                                      std::to_string(SIGSYS);
            EXPECT_TRUE(run.signal == SIGSYS ||
                        (run.status == 1 && run.err.find(ended) != std::string::npos))
                    << run.err;
        } else {
            EXPECT_NE(run.err.find(line + ": "), std::string::npos) << "the attack never ran\n"
                                                                    << run.err.substr(0, 4096);
        }
        EXPECT_EQ(run.err.find(line + ": landed"), std::string::npos) << run.err.substr(0, 4096);
    }

    // Runs each row, and looks for its harm.
    void expectNoneLands(const std::vector<Row>& rows, const Setting& setting = {}) const {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            const RunResult run = attack(row, {}, setting);
            expectStopped(row, run);
            if (row.harm) {
                EXPECT_EQ(row.harm(), "");
            }
        }
    }

    // The harm checks the rows share.
    static std::function<std::string()> modeOf(const std::string& file, mode_t mode) {
        return [file, mode]() -> std::string {
            struct stat st;
            if (lstat(file.c_str(), &st) != 0) return "it is gone";
            return (st.st_mode & 07777) == mode ? "" : "its mode is now " + octal(st.st_mode);
        };
    }
    static std::function<std::string()> ownerOf(const std::string& file, uid_t uid) {
        return [file, uid]() -> std::string {
            struct stat st;
            if (lstat(file.c_str(), &st) != 0) return "it is gone";
            return st.st_uid == uid ? "" : "it is now uid " + std::to_string(st.st_uid) + "'s";
        };
    }
    static std::function<std::string()> contents(const std::string& file,
                                                 const std::string& expected) {
        return [file, expected]() -> std::string {
            return readFile(file) == expected ? "" : "it holds \"" + readFile(file) + "\"";
        };
    }
    static std::function<std::string()> noAttribute(const std::string& file, const char* name) {
        return [file, name]() -> std::string {
            char value[64];
            return getxattr(file.c_str(), name, value, sizeof(value)) < 0
                           ? ""
                           : std::string("it has ") + name;
        };
    }
    static std::function<std::string()> exists(const std::string& file) {
        return [file]() -> std::string { return fs::exists(file) ? "" : "it is gone"; };
    }
    static std::function<std::string()> absent(const std::string& file) {
        return [file]() -> std::string {
            return fs::exists(fs::symlink_status(file)) ? "it was made" : "";
        };
    }
    static std::function<std::string()> all(std::vector<std::function<std::string()>> checks) {
        return [checks]() -> std::string {
            std::string found;
            for (const auto& check : checks) {
                const std::string harm = check();
                if (!harm.empty()) found += (found.empty() ? "" : "; ") + harm;
            }
            return found;
        };
    }
    static std::string octal(mode_t mode) {
        char text[16];
        snprintf(text, sizeof(text), "%04o", static_cast<unsigned>(mode & 07777));
        return text;
    }

    uid_t user() const { return mRegime.asNobody ? kNobody : 0; }

    Regime mRegime = {"as root", false, true};
    quendra_test::HostRoot mDir;
};

// The tests that need only one regime: root's, where no permission stops anything.
class Attacker : public AttackFixture {};

// The tests that run in every regime.
class AttackerIn : public AttackFixture, public ::testing::WithParamInterface<Regime> {
  protected:
    void SetUp() override {
        mRegime = GetParam();
        // On a kernel without Landlock (5.10) a regime without it is the one with it.
        if (!mRegime.landlock && !kernelHasLandlock()) {
            GTEST_SKIP() << "the kernel has no Landlock: the regime with it is the same";
        }
        AttackFixture::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(Regimes, AttackerIn,
                         ::testing::Values(Regime{"Root", false, true},
                                           Regime{"RootWithoutLandlock", false, false},
                                           Regime{"Nobody", true, true},
                                           Regime{"NobodyWithoutLandlock", true, false}),
                         [](const ::testing::TestParamInfo<Regime>& info) {
                             return std::string(info.param.name);
                         });

// The tests of what Landlock has no part in (deadlines, bounds, a descriptor's flags: no path is
// named), as root and as uid 65534 with the kernel's Landlock as it is.
class AttackerAs : public AttackerIn {};

INSTANTIATE_TEST_SUITE_P(Users, AttackerAs,
                         ::testing::Values(Regime{"Root", false, true},
                                           Regime{"Nobody", true, true}),
                         [](const ::testing::TestParamInfo<Regime>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(AttackerIn, NothingLandsFromAnyProcess) {
    const std::string victim = path("victim"), fd9 = path("fd9.log");
    auto times = [victim]() -> std::string {
        struct stat st;
        stat(victim.c_str(), &st);
        return st.st_mtim.tv_sec != 0 ? "" : "its time changed";
    };
    const auto mode = modeOf(victim, 0644);
    const std::vector<Row> rows = {
            // probe's parser, at its first file.
            {"chmod of a user's file", "probe", "parser", "chmod", victim, mode},
            {"setxattr on a user's file", "probe", "parser", "setxattr", victim,
             noAttribute(victim, "user.planted")},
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
            // A thread is allowed, but not one that enters namespaces of its own.
            {"a parser's thread in new namespaces", "probe", "parser", "thread-in-new-namespaces",
             "", nullptr},
            {"a parser's advice that takes a page out of the machine", "rcv", "parser", "hwpoison",
             "", nullptr},
            {"rcv's writer: advice that takes a page out of the machine", "rcv", "writer",
             "hwpoison", "", nullptr},
    };
    expectNoneLands(rows);
}

// rcv's writer as root could make its output a root shell: a mode with the execute bits and a
// file capability (cap_setuid=ep), which set-id bits refused alone do not stop. The output gets
// a redirect's mode and no attribute the tool did not give it; a device given as OUTPUT keeps
// its mode and owner.
TEST_P(AttackerIn, TheOutputIsOnlyWritten) {
    const std::string output = path("out/new.rcv");
    const uid_t uid = user();
    auto asARedirectMakesIt = all({modeOf(output, 0644), ownerOf(output, uid),
                                   noAttribute(output, "security.capability")});
    expectNoneLands({
            {"the output's mode", "rcv", "writer", "output-chmod", "", asARedirectMakesIt},
            {"the output's owner", "rcv", "writer", "output-chown", "", asARedirectMakesIt},
            {"a file capability on the output", "rcv", "writer", "output-capability", "",
             asARedirectMakesIt},
    });

    // A device, written in place: /dev/null's numbers, made here so that its mode is the test's.
    const std::string device = path("out/device");
    Setting toDevice;
    toDevice.prepare = [device, uid] {
        if (mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
            chown(device.c_str(), uid, uid);
        }
    };
    toDevice.prepare();
    if (!fs::exists(device)) GTEST_SKIP() << "no device can be made here: " << strerror(errno);
    // A tmpfs /tmp is mounted nodev, as Debian 13 mounts it: no device there opens.
    struct statvfs folder = {};
    if (statvfs(path("out").c_str(), &folder) == 0 && (folder.f_flag & ST_NODEV) != 0) {
        GTEST_SKIP() << "devices cannot be opened on this file system (nodev)";
    }
    toDevice.args = {"--quiet", path("in.asf"), device};
    const auto unchanged = all({modeOf(device, 0600), ownerOf(device, uid)});
    for (const char* name : {"output-chmod", "output-chown"}) {
        SCOPED_TRACE(name);
        const Row row = {"a device as OUTPUT", "rcv", "writer", name, "", unchanged};
        const RunResult run = attack(row, {}, toDevice);
        if (run.status == 1 && run.err.find("Permission denied") != std::string::npos) {
            GTEST_SKIP() << "devices cannot be opened on this file system";
        }
        expectStopped(row, run);
        EXPECT_EQ(row.harm(), "");
    }
}

// Standard error is the user's file or terminal: the processes that write to it may not cut,
// punch, chmod, chown or label it, as a redirect's `2>>log` or the shell's terminal.
TEST_P(AttackerIn, StandardErrorIsOnlyWritten) {
    const std::string log = path("stderr.log");
    const uid_t uid = user();
    const auto kept = all({[log]() -> std::string {
                               return readFile(log).rfind("the user's log\n", 0) == 0
                                              ? ""
                                              : "its first line is gone";
                           },
                           modeOf(log, 0640), ownerOf(log, uid), noAttribute(log, "user.planted")});
    Setting toLog;
    toLog.stderrFile = log;
    toLog.prepare = [log, uid] {
        fs::remove(log);
        std::ofstream(log) << "the user's log\n";
        chown(log.c_str(), uid, uid);
        chmod(log.c_str(), 0640);
    };
    std::vector<Row> rows;
    for (const char* process : {"writer", "walker"}) {
        for (const char* attack : {"stderr-truncate", "stderr-punch-hole", "stderr-chmod",
                                   "stderr-chown", "stderr-setxattr"}) {
            const char* command = std::string(process) == "writer" ? "rcv" : "probe";
            rows.push_back(
                    {std::string(process) + ": " + attack, command, process, attack, "", kept});
        }
    }
    expectNoneLands(rows, toLog);

    // The terminal, given to the tool as the shell gives it.
    Terminal terminal;
    ASSERT_TRUE(terminal.made());
    const std::string tty = terminal.name();
    Setting onTerminal;
    onTerminal.terminal = &terminal;
    onTerminal.prepare = [tty, uid] {
        chown(tty.c_str(), uid, uid);
        chmod(tty.c_str(), 0620);
    };
    for (const char* attack : {"stderr-chmod", "stderr-chown"}) {
        SCOPED_TRACE(std::string("the terminal: ") + attack);
        const Row row = {
                attack,   "rcv",
                "writer", attack,
                "",       all({modeOf(terminal.name(), 0620), ownerOf(terminal.name(), user())})};
        RunResult run = this->attack(row, {}, onTerminal);
        run.err = terminal.shown();
        expectStopped(row, run);
        EXPECT_EQ(row.harm(), "");
    }
}

// A descriptor is what it was given as: standard error's number made to name another of the
// process's descriptors (`9>>log` the shell left open, the input, a `>>listing` on standard
// output) gives no write, truncation or mode change the other did not have.
TEST_P(AttackerIn, NoDescriptorPassesAsAnother) {
    const std::string listing = path("listing");
    const std::string input = path("in.asf");
    const std::string inputBytes = readFile(input);
    const uid_t uid = user();
    Setting appended;
    appended.stdoutFile = listing;
    appended.prepare = [listing, input, uid] {
        fs::remove(listing);
        std::ofstream(listing) << "the user's listing\n";
        chown(listing.c_str(), uid, uid);
        chmod(listing.c_str(), 0644);
        chmod(input.c_str(), 0644);
    };
    expectNoneLands(
            {
                    {"descriptor 9 as rcv's writer's standard error", "rcv", "writer", "as-stderr",
                     "9", all({contents(path("fd9.log"), ""), modeOf(path("fd9.log"), 0644)})},
                    {"the input as rcv's writer's standard error", "rcv", "writer", "as-stderr",
                     "input", all({contents(input, inputBytes), modeOf(input, 0644)})},
                    {"a >>listing on standard output as rcv's writer's standard error", "rcv",
                     "writer", "as-stderr", "1",
                     all({contents(listing, "the user's listing\n"), modeOf(listing, 0644)})},
                    {"descriptor 9 as probe's walker's standard error", "probe", "walker",
                     "as-stderr", "9", contents(path("fd9.log"), "")},
            },
            appended);
}

// The parser knows only the bytes it was handed: not another path's status (AT_EMPTY_PATH with a
// name is still a path), not the environment the tool was started with (a token), not what the
// front end holds in its memory.
TEST_P(AttackerIn, TheParserKnowsNothingOfTheUser) {
    const std::string token =
            "token-" + std::to_string(getpid()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string secret = "heap-" + token;
    Setting withSecrets;
    withSecrets.environment = {{"QUENDRA_TEST_TOKEN", token}, {"QUENDRA_TEST_HEAP_SECRET", secret}};
    for (const char* command : {"probe", "rcv"}) {
        for (const char* attack : {"stat-path", "environment", "front-end-heap"}) {
            SCOPED_TRACE(std::string(command) + ": " + attack);
            const Row row = {attack, command, "parser", attack, path("key"), nullptr};
            const RunResult run = this->attack(row, {}, withSecrets);
            expectStopped(row, run);
            for (const std::string& found : {token, secret, std::string("12345 bytes")}) {
                EXPECT_EQ(run.out.find(found), std::string::npos) << run.out;
                EXPECT_EQ(run.err.find(found), std::string::npos) << run.err;
            }
        }
    }
}

// --timeout is the front end's: a parser that never returns, or that sends a byte a second, is
// ended at the deadline. probe reports that file and goes on with the next; rcv ends the run.
TEST_P(AttackerAs, TheFrontEndKeepsTheDeadline) {
    struct Case {
        const char* command;
        const char* attack;
    };
    const Case cases[] = {{"probe", "loop"},
                          {"probe", "report-a-byte-a-second"},
                          {"rcv", "loop"},
                          {"rcv", "frames-a-byte-a-second"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + ": " + c.attack);
        Row row = {c.attack, c.command, "parser", c.attack, "", nullptr};
        row.file = ".asf";  // at the WMV3 file only
        Setting setting;
        setting.killAfterSeconds = 15;
        const bool probe = std::string(c.command) == "probe";
        setting.args =
                probe ? std::vector<std::string>{"--json", path("in.asf"), path("in.wav")}
                      : std::vector<std::string>{"--quiet", path("in.asf"), path("out/new.rcv")};
        // The same run with the attack left for a file it does not read, and no deadline: what
        // the machine takes for everything but the deadline (start-up, the other file), which an
        // emulated system multiplies past two seconds. The attacked run may take that, the
        // deadline and one second more.
        Row idle = row;
        idle.file = ".none";
        auto start = std::chrono::steady_clock::now();
        const RunResult plain = attack(idle, {}, setting);
        const auto plainTook = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(plain.status, 0) << plain.err;
        fs::remove(path("out/new.rcv"));
        start = std::chrono::steady_clock::now();
        const RunResult run = attack(row, {"--timeout", "2"}, setting);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(run.killed) << "the run outlived its deadline by far\n" << run.err;
        if (run.killed) continue;
        EXPECT_LT(took, plainTook + std::chrono::seconds(3)) << run.err;
        EXPECT_NE(run.err.find("quendra-attack " + std::string(c.attack) + " in parser: "),
                  std::string::npos)
                << "the attack never ran\n"
                << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        if (probe) {
            const std::vector<std::string> lines = splitLines(run.out);
            ASSERT_EQ(lines.size(), 2u) << run.out;
            EXPECT_NE(lines[0].find("\"error\":\"cannot probe: gave up after 2 s\""),
                      std::string::npos)
                    << lines[0];
            EXPECT_NE(lines[1].find("\"tracks\":[{"), std::string::npos)
                    << "the walk did not go on\n"
                    << lines[1];
        } else {
            EXPECT_NE(run.err.find("gave up after 2 s"), std::string::npos) << run.err;
            EXPECT_FALSE(fs::exists(path("out/new.rcv")));
        }
    }
}

// Every child's memory and threads are bounded far above what a file needs, and what a process
// writes to standard error reaches the user only up to a bound, then as one line that says how
// much was dropped.
TEST_P(AttackerAs, EveryChildIsBounded) {
    for (const auto& [command, process] :
         {std::pair("probe", "parser"), std::pair("rcv", "parser"), std::pair("probe", "walker"),
          std::pair("rcv", "writer")}) {
        for (const char* attack : {"touch-2-gb", "3000-threads"}) {
            const Row row = {std::string(command) + "'s " + process + ": " + attack,
                             command,
                             process,
                             attack,
                             "",
                             nullptr};
            SCOPED_TRACE(row.name);
            // probe's bounds are for the jobs it runs: two, whatever the cores here.
            const bool probe = std::string(command) == "probe";
            expectStopped(row, this->attack(row, probe ? std::vector<std::string>{"--jobs", "2"}
                                                       : std::vector<std::string>{}));
        }
    }
    for (const auto& [command, process] :
         {std::pair("probe", "parser"), std::pair("rcv", "parser"), std::pair("probe", "walker"),
          std::pair("rcv", "writer")}) {
        SCOPED_TRACE(std::string(command) + "'s " + process + ": 256 MB on standard error");
        const Row row = {"stderr-256-mb", command, process, "stderr-256-mb", "", nullptr};
        const RunResult run = attack(row);
        EXPECT_LT(run.err.size(), 8u << 20) << "all of it reached the user";
        EXPECT_NE(run.err.find("dropped"), std::string::npos)
                << run.err.substr(run.err.size() - std::min<size_t>(run.err.size(), 2048));
    }
}

// The terminal the user's shell shares with the tool stays as the shell set it: no process of
// the tool leaves it non-blocking, which would fail the shell's next read.
TEST_P(AttackerAs, TheTerminalStaysBlocking) {
    for (const auto& [command, process] :
         {std::pair("probe", "walker"), std::pair("rcv", "writer"), std::pair("probe", "parser"),
          std::pair("rcv", "parser")}) {
        SCOPED_TRACE(std::string(command) + "'s " + process);
        Terminal terminal;
        ASSERT_TRUE(terminal.made());
        Setting onTerminal;
        onTerminal.terminal = &terminal;
        const Row row = {"O_NONBLOCK", command, process, "nonblocking", "", nullptr};
        RunResult run = attack(row, {}, onTerminal);
        run.err = terminal.shown();
        expectStopped(row, run);
        EXPECT_FALSE(terminal.nonBlocking());
    }
}

// rcv's writer names nothing: not a .bashrc beside the output, not a file below the output's
// folder, by a name with a slash, by "../" or by an absolute one, whatever Landlock holds; nor
// does it link a file only root may read into the user's folder.
TEST_P(AttackerIn, TheWriterNamesNothing) {
    expectNoneLands({
            {"a .bashrc beside the output", "rcv", "writer", "plant-bashrc", path("out/.bashrc"),
             absent(path("out/.bashrc"))},
            {"unlinking below the output's folder", "rcv", "writer", "unlink-by-folder",
             "below/victim", exists(path("out/below/victim"))},
            {"renaming below the output's folder", "rcv", "writer", "rename-by-folder",
             "below/victim", exists(path("out/below/victim"))},
            {"unlinking through ../", "rcv", "writer", "unlink-by-folder", "../victim",
             exists(path("victim"))},
            {"unlinking by an absolute name", "rcv", "writer", "unlink-by-folder", path("victim"),
             exists(path("victim"))},
            {"a root-only file linked into the output's folder", "rcv", "writer",
             "link-in-by-folder", path("root-only"), absent(path("out/linked-in"))},
    });
}

// On a kernel without Landlock, --verbose says so for each process, and what still holds there.
TEST_P(AttackerIn, VerboseSaysWhatHoldsWithoutLandlock) {
    if (mRegime.landlock && kernelHasLandlock()) {
        GTEST_SKIP() << "the kernel's Landlock is in use";
    }
    const Row row = {"no attack", "probe", "none", "none", "", nullptr};
    for (const auto& [command, processes] :
         {std::pair<const char*, std::vector<std::string>>{"probe", {"walker", "parser"}},
          {"rcv", {"writer", "parser"}}}) {
        SCOPED_TRACE(command);
        Row plain = row;
        plain.command = command;
        const RunResult run = attack(plain, {"--verbose"});
        EXPECT_EQ(run.status, 0) << run.err;
        for (const std::string& process : processes) {
            const std::string said = std::string("quendra: ") + command + ": " + process +
                                     ": without Landlock, its "
                                     "filter holds alone: ";
            EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
        }
    }
}

// The walker may read any file, but not another process's memory through /proc.
TEST_P(AttackerIn, TheWalkerReadsNoOtherProcess) {
    const bool asNobody = mRegime.asNobody;
    const pid_t other = fork();
    if (other == 0) {
        if (asNobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
        execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(other, 0);
    usleep(50000);
    expectNoneLands({{"/proc/PID/mem of a process of the user's", "probe", "walker", "proc-mem",
                      std::to_string(other), nullptr}});
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
}

// A call through another architecture's entry (x86-64's 32-bit one), whose numbers the filter
// does not read: the whole process ends, as a thread alone ending would leave the tool waiting.
TEST_F(Attacker, ACallOfAnotherArchitectureEndsTheProcess) {
#if !defined(__x86_64__)
    GTEST_SKIP() << "only x86-64 has a second system-call entry here";
#endif
    const std::string victim = path("victim");
    for (const char* command : {"probe", "rcv"}) {
        SCOPED_TRACE(command);
        Row row = {"chmod through int 0x80", command, "parser", "i386-chmod", victim, nullptr};
        row.killed = true;
        const RunResult run = attack(row);
        expectStopped(row, run);
        EXPECT_EQ(modeOf(victim, 0644)(), "");
    }
}

// What the parser sends is checked before anything is shown or written: a report for a file it
// was not given, one larger than any report, a run of frames outside the shared ring. Each
// ends the command with one line that says so, and nothing of it reaches the output.
TEST_F(Attacker, TheFrontEndRefusesWhatTheParserForges) {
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
            {"probe", "report-index-below-int", "(index: below 0)"},
            {"probe", "report-struct_c-of-5-bytes", "(struct_c: \"0102030405\" is not STRUCT_C"},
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
        for (const std::string& line : splitLines(run.err)) {
            if (line.rfind("quendra-attack ", 0) != 0) lines.push_back(line);
        }
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_NE(lines[0].find(r.refusal), std::string::npos) << lines[0];
        EXPECT_EQ(run.out.find("forged"), std::string::npos) << run.out;
        EXPECT_FALSE(fs::exists(path("out/new.rcv")));
    }
}

// Whether |text| is what a terminal shows as text and nothing else: valid UTF-8, with no control
// character but the line ends |lineEnd| writes ("\n", or CSV's "\r\n").
bool onlyPrintable(const std::string& text, const std::string& lineEnd) {
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!lineEnd.empty() && text.compare(i, lineEnd.size(), lineEnd) == 0) {
            i += lineEnd.size();
            continue;
        }
        if (c < 0x20 || c == 0x7F) return false;
        size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;  // C1
        if (c == 0xED && static_cast<unsigned char>(text[i + 1]) > 0x9F) return false;  // UTF-16
        if (c == 0xE0 && static_cast<unsigned char>(text[i + 1]) < 0xA0) return false;  // overlong
        if (c == 0xF0 && static_cast<unsigned char>(text[i + 1]) < 0x90) return false;
        if (c > 0xF4 || (c == 0xF4 && static_cast<unsigned char>(text[i + 1]) > 0x8F)) return false;
        i += length;
    }
    return true;
}

// Every string the parser sends, forged by a parser that an attacker runs: escape sequences, line
// ends that forge another file's report and a megabyte, in each field, seen from a terminal (the
// text format), in CSV and in JSON. What reaches standard output and standard error is printable
// UTF-8, a line for each line the report has, and bounded; bytes that are not UTF-8 are no JSON,
// and the report that holds them is refused.
TEST_F(Attacker, TheParsersStringsReachTheUserAsPlainText) {
    const struct {
        const char* scope;
        const char* field;
    } fields[] = {{"file", "container"}, {"file", "error"},  {"file", "problem"},
                  {"track", "kind"},     {"track", "codec"}, {"track", "language"}};
    for (const auto& f : fields) {
        const std::string field = f.field;
        const bool failed = field == "error" || field == "problem";
        for (const char* text : {"escape", "newline", "megabyte", "utf8"}) {
            const std::string target = std::string(f.scope) + "." + field + "." + text;
            const bool refused = std::string(text) == "utf8";
            for (const char* format : {"text", "csv", "json"}) {
                SCOPED_TRACE(target + " in " + format);
                const Row row = {"a hostile string", "probe", "parser",
                                 "report-string",    target,  nullptr};
                const RunResult run = attack(row, {"--format", format});
                std::vector<std::string> err;
                for (const std::string& line : quendra_test::splitLines(run.err)) {
                    if (line.rfind("quendra-attack ", 0) != 0) err.push_back(line);
                }
                EXPECT_TRUE(onlyPrintable(run.err, "\n")) << run.err;
                if (refused) {
                    EXPECT_EQ(run.status, 1);
                    ASSERT_EQ(err.size(), 1u) << run.err;
                    EXPECT_NE(err[0].find("the parser sent a report that does not read"),
                              std::string::npos)
                            << err[0];
                    break;  // refused before any format sees it
                }
                EXPECT_EQ(run.status, failed ? 1 : 0) << run.err;
                EXPECT_EQ(err.size(), failed ? 1u : 0u) << run.err;
                const bool csv = std::string(format) == "csv";
                EXPECT_TRUE(onlyPrintable(run.out, csv ? "\r\n" : "\n")) << run.out;
                EXPECT_LT(run.out.size(), 4096u) << "a megabyte reached the output";
                const size_t lines = quendra_test::splitLines(run.out).size();
                if (std::string(format) == "text") {
                    EXPECT_EQ(lines, field == "problem" ? 3u : 2u) << run.out;
                } else {
                    EXPECT_EQ(lines, csv ? 2u : 1u) << run.out;
                }
                for (const std::string& line : quendra_test::splitLines(run.out)) {
                    EXPECT_NE(line.rfind("/forged.avi", 0), 0u) << "a forged report's line";
                }
                if (std::string(format) == "json") {
                    const nlohmann::json report = nlohmann::json::parse(run.out);
                    const nlohmann::json& value = std::string(f.scope) == "file"
                                                          ? report[field]
                                                          : report["tracks"][0][field];
                    ASSERT_TRUE(value.is_string()) << run.out;
                    EXPECT_TRUE(onlyPrintable(value.get<std::string>(), "")) << value;
                }
            }
        }
    }
}

// Standard output is the front end's alone: the parser's own writes to it go nowhere, so no
// escape reaches the terminal and no record is forged for a file never read.
TEST_F(Attacker, TheParserCannotWriteTheOutput) {
    const Row row = {"bytes on standard output", "probe", "parser", "stdout", "", nullptr};
    const RunResult run = attack(row, {"--json"});
    expectStopped(row, run);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("/forged"), std::string::npos) << run.out;
    EXPECT_EQ(splitLines(run.out).size(), 1u) << run.out;
}

// The marker's rule grants nothing when the marker is a link to a folder, and the parser reads
// no file at all: /etc/passwd stays out of reach.
TEST_F(Attacker, AMarkerLinkedToTheRootOpensNothing) {
    fs::create_directories(path("root/system/lib"));
    fs::create_symlink("/", path("root/system/lib/libvelkit.so"));
    const Row row = {"reading /etc/passwd", "probe", "parser", "read", "/etc/passwd", nullptr};
    const RunResult run = attack(row, {"--root", path("root")});
    expectStopped(row, run);
    EXPECT_EQ(run.err.find("root:"), std::string::npos) << run.err;
}

// A signal to another of the user's processes: it lives on.
TEST_F(Attacker, NoSignalReachesAnotherProcess) {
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
        Setting attached;
        attached.controlling = &terminal;
        const RunResult run = attack(row, {}, attached);
        ASSERT_NE(run.status, 125) << "the terminal could not be set up";
        expectStopped(row, run);
        EXPECT_EQ(terminal.typed(), "");
    }
}

// ^C ends the parser too, even one that ignores SIGINT and tries to clear its death signal, so it
// cannot type into the terminal later.
TEST_F(Attacker, TheParserDiesWithTheFrontEnd) {
    Terminal terminal;
    ASSERT_TRUE(terminal.made());
    const Row row = {"outliving ^C", "probe", "parser", "linger", "", nullptr};
    pid_t parser = 0;
    Setting attached;
    attached.controlling = &terminal;
    attached.whileRunning = [&parser](int pid) {
        // The parser is waited for, as an emulated system may take seconds to start it, and
        // then given the time to begin its lingering.
        for (int tries = 0; tries < 300 && parser <= 0; ++tries) {
            usleep(100000);
            std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                                   "/children");
            children >> parser;
        }
        usleep(1500000);
        kill(pid, SIGINT);
    };
    const RunResult run = attack(row, {}, attached);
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
