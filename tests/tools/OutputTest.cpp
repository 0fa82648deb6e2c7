// Where quendra's output goes: the --output targets a shell user names, and a standard output
// that fails.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <quendra.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "support/HostRoot.h"
#include "support/Run.h"
#include "tools/Quendra.h"

namespace fs = std::filesystem;
using quendra_test::quendra;
using quendra_test::readFile;
using quendra_test::RunOptions;
using quendra_test::RunResult;

namespace {

constexpr uid_t kNobody = 65534;
// A group that uid 65534 is made a member of where a case needs it; it need not be named.
constexpr gid_t kShared = 4242;

const std::vector<std::string> kVc1 = {"vc1", "--struct-c", "4FF91A11", "--width",
                                       "640", "--height",   "480"};

std::string expectedHeader() {
    unsigned char data[4] = {0x4F, 0xF9, 0x1A, 0x11};
    android::VC1_SL_META meta = {};
    android::dec_slm(&meta, data, 640, 480);
    unsigned char header[36];
    android::enc_slm_bs(header, &meta);
    return std::string(reinterpret_cast<char*>(header), sizeof(header));
}

mode_t modeOf(const std::string& path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st.st_mode;
}

void writeFile(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

mode_t currentUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// A directory that uid 65534 may enter, with what a case puts in it.
class Scratch {
  public:
    Scratch() { chmod(mRoot.path().c_str(), 0777); }
    std::string operator/(const std::string& name) const { return mRoot.path() + "/" + name; }
    const std::string& path() const { return mRoot.path(); }

    // What a failed or finished run may not leave: a temporary file beside the target.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(mRoot.path())) {
            if (e.path().filename().string().rfind(".quendra-tmp-", 0) == 0) {
                found.push_back(e.path());
            }
        }
        return found;
    }

  private:
    quendra_test::HostRoot mRoot;
};

TEST(OutputTargets, WriteAsARedirectWouldAndWholeOrNotAtAll) {
    const std::string header = expectedHeader();
    const mode_t created = 0666 & ~currentUmask();
    const std::string longName(255, 'n');

    struct Case {
        const char* name;
        bool asNobody;
        // Makes what the case needs in |dir| and returns the --output path, or nothing where it
        // cannot be made here (only root gives a file to another user).
        std::function<std::optional<std::string>(const Scratch& dir)> setup;
        int status;
        const char* message;  // what stderr must say, or "" for no message
        std::function<void(const Scratch& dir)> check;
        std::vector<gid_t> groups = {};  // uid 65534's supplementary groups
    };
    auto owner = [](const std::string& path) {
        struct stat st = {};
        stat(path.c_str(), &st);
        return std::make_pair(st.st_uid, st.st_gid);
    };
    const Case cases[] = {
            {"new path", false, [](const Scratch& d) { return d / "new.rcv"; }, 0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "new.rcv"), header);
                 EXPECT_EQ(modeOf(d / "new.rcv") & 07777, created);
             }},
            {"existing file keeps its mode", false,
             [](const Scratch& d) {
                 writeFile(d / "f", "old", 0640);
                 return d / "f";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "f"), header);
                 EXPECT_EQ(modeOf(d / "f") & 07777, 0640u);
             }},
            {"set-id bits are not carried onto the new contents", false,
             [](const Scratch& d) {
                 writeFile(d / "setuid", "old", 06755);
                 return d / "setuid";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "setuid"), header);
                 EXPECT_EQ(modeOf(d / "setuid") & 07777, 0755u);
             }},
            {"another user's private file keeps mode and owner", false,
             [](const Scratch& d) -> std::optional<std::string> {
                 writeFile(d / "theirs", "old", 0600);
                 if (chown((d / "theirs").c_str(), kNobody, kNobody) != 0) return std::nullopt;
                 return d / "theirs";
             },
             0, "",
             [&](const Scratch& d) {
                 struct stat st = {};
                 stat((d / "theirs").c_str(), &st);
                 EXPECT_EQ(readFile(d / "theirs"), header);
                 EXPECT_EQ(st.st_mode & 07777, 0600u);
                 EXPECT_EQ(st.st_uid, kNobody);
                 EXPECT_EQ(st.st_gid, kNobody);
             }},
            {"symlink: the target is written, the link stays", false,
             [](const Scratch& d) {
                 writeFile(d / "target", "old", 0644);
                 fs::create_symlink("target", d / "link");
                 return d / "link";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_TRUE(S_ISLNK(modeOf(d / "link")));
                 EXPECT_EQ(readFile(d / "target"), header);
             }},
            {"dangling symlink: its target is made", false,
             [](const Scratch& d) {
                 fs::create_directory(d / "sub");
                 fs::create_symlink("sub/made", d / "dangling");
                 return d / "dangling";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_TRUE(S_ISLNK(modeOf(d / "dangling")));
                 EXPECT_EQ(readFile(d / "sub/made"), header);
             }},
            {"character device is written in place", false,
             [](const Scratch&) { return std::string("/dev/null"); }, 0, "",
             [](const Scratch&) { EXPECT_TRUE(S_ISCHR(modeOf("/dev/null"))); }},
            {"full device reports the write error", false,
             [](const Scratch&) { return std::string("/dev/full"); }, 1, "No space left on device",
             [](const Scratch&) { EXPECT_TRUE(S_ISCHR(modeOf("/dev/full"))); }},
            {"a name of 255 bytes", false, [&](const Scratch& d) { return d / longName; }, 0, "",
             [&](const Scratch& d) { EXPECT_EQ(readFile(d / longName), header); }},
            {"missing directory", false, [](const Scratch& d) { return d / "no/such/out.rcv"; }, 2,
             "No such file or directory",
             [](const Scratch& d) { EXPECT_FALSE(fs::exists(d / "no")); }},
            {"read-only file is refused", true,
             [](const Scratch& d) {
                 writeFile(d / "ro", "old", 0444);
                 chown((d / "ro").c_str(), kNobody, kNobody);
                 return d / "ro";
             },
             2, "Permission denied",
             [](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "ro"), "old");
                 EXPECT_EQ(modeOf(d / "ro") & 07777, 0444u);
             }},
            {"writable file in a read-only directory names the directory", true,
             [](const Scratch& d) {
                 fs::create_directory(d / "locked");
                 writeFile(d / "locked/f", "old", 0644);
                 chown((d / "locked/f").c_str(), kNobody, kNobody);
                 chmod((d / "locked").c_str(), 0555);
                 return d / "locked/f";
             },
             2, "is not writable",
             [](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "locked/f"), "old");
                 chmod((d / "locked").c_str(), 0755);
             }},
            {"an empty name is refused", false, [](const Scratch&) { return std::string(); }, 2,
             "the name is empty", [](const Scratch&) {}},
            {"a member of the file's group keeps the group and the group's bits",
             true,
             [](const Scratch& d) -> std::optional<std::string> {
                 if (geteuid() != 0) return std::nullopt;
                 fs::create_directory(d / "team");
                 chown((d / "team").c_str(), 0, kShared);
                 chmod((d / "team").c_str(), 0775);
                 writeFile(d / "team/shared", "old", 0664);
                 chown((d / "team/shared").c_str(), 0, kShared);
                 return d / "team/shared";
             },
             0,
             "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "team/shared"), header);
                 EXPECT_EQ(owner(d / "team/shared"), std::make_pair(kNobody, kShared));
                 EXPECT_EQ(modeOf(d / "team/shared") & 07777, 0664u);
             },
             {kShared}},
            {"where neither owner nor group can be kept, only the group's bits go", true,
             [](const Scratch& d) -> std::optional<std::string> {
                 if (geteuid() != 0) return std::nullopt;
                 writeFile(d / "others", "old", 0666);
                 chown((d / "others").c_str(), 0, kShared);
                 return d / "others";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "others"), header);
                 EXPECT_EQ(owner(d / "others"), std::make_pair(kNobody, kNobody));
                 EXPECT_EQ(modeOf(d / "others") & 07777, 0606u);
             }},
            {"another user's file in a sticky folder is refused, naming the folder", true,
             [](const Scratch& d) -> std::optional<std::string> {
                 if (geteuid() != 0) return std::nullopt;
                 fs::create_directory(d / "tmp");
                 chmod((d / "tmp").c_str(), 01777);
                 writeFile(d / "tmp/theirs", "old", 0666);
                 return d / "tmp/theirs";
             },
             2, "is sticky",
             [](const Scratch& d) { EXPECT_EQ(readFile(d / "tmp/theirs"), "old"); }},
    };

    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asNobody && !quendra_test::unprivilegedRunsHere()) {
            skipped += std::string(" [") + c.name + "]";
            continue;
        }
        Scratch dir;
        const std::optional<std::string> made = c.setup(dir);
        if (!made) {
            skipped += std::string(" [") + c.name + ": needs root]";
            continue;
        }
        const std::string& output = *made;
        std::vector<std::string> args = kVc1;
        args.insert(args.end(), {"--output", output});
        // Root writes every file: a permission case runs as uid 65534, or, started by an
        // ordinary user, as that user, whom the same modes refuse.
        RunOptions options = c.asNobody ? quendra_test::unprivileged() : RunOptions();
        options.groups = c.groups;
        RunResult run = quendra(args, options);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.message[0] == '\0') {
            EXPECT_EQ(run.err, "");
        } else {
            ASSERT_EQ(quendra_test::splitLines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("\"" + output + "\""), std::string::npos)
                    << "the message names the path";
            EXPECT_EQ(run.out, "") << "nothing printed after a failed --output";
        }
        c.check(dir);
        EXPECT_EQ(dir.leftovers(), std::vector<std::string>{});
    }
    if (!skipped.empty()) {
        GTEST_SKIP() << "cases left out:" << skipped << " (" << quendra_test::kNoUnprivilegedRun
                     << ")";
    }
}

// A FIFO is a reader's pipe: written in place, never replaced by a file.
TEST(OutputTargets, FifoIsWrittenInPlace) {
    Scratch dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string received;
    std::thread reader([&] { received = readFile(fifo); });
    std::vector<std::string> args = kVc1;
    args.insert(args.end(), {"--output", fifo});
    RunResult run = quendra(args);
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(received, expectedHeader());
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
}

// /dev/stdout names the tool's own standard output: the header goes there, and the listing
// after it, as one stream (not a second opening that the listing would overwrite).
TEST(OutputTargets, DevStdoutIsTheToolsOwnStandardOutput) {
    for (const char* path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(path);
        std::vector<std::string> args = kVc1;
        args.insert(args.end(), {"--output", path});
        RunResult run = quendra(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, 36), expectedHeader());
        EXPECT_EQ(run.out.compare(36, 11, "num_frames "), 0) << "the listing follows";
    }
    EXPECT_TRUE(S_ISLNK(modeOf("/dev/stdout")));
}

TEST(StandardOutput, AFailingStandardOutputIsReportedOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        RunOptions options;
        const char* reason;
    };
    RunOptions full;
    full.stdoutPath = "/dev/full";
    RunOptions closed;
    closed.closeStdout = true;
    RunOptions readerGone;
    readerGone.stdoutPipeClosed = true;
    readerGone.ignoreSigpipe = true;
    const Case cases[] = {
            {"mime to a full device", {"mime", "WMV3"}, full, "No space left on device"},
            {"vc1 to a full device", kVc1, full, "No space left on device"},
            {"help to a full device", {"--help"}, full, "No space left on device"},
            {"version with standard output closed", {"--version"}, closed, "Bad file descriptor"},
            {"mime to a pipe whose reader is gone, SIGPIPE ignored",
             {"mime", "WMV3"},
             readerGone,
             "Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult run = quendra(c.args, c.options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  std::string("quendra: cannot write to standard output: ") + c.reason + "\n");
    }

    // With SIGPIPE as it comes, a reader that is gone ends the tool quietly, as `| head` expects.
    RunOptions defaultPipe;
    defaultPipe.stdoutPipeClosed = true;
    RunResult run = quendra({"mime", "WMV3"}, defaultPipe);
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_EQ(run.err, "");
}

}  // namespace
