// SPDX-License-Identifier: Apache-2.0
// Media from strangers, read as the platform reads it: each file alone, bounded in time, the
// parsing sandboxed, and every limit met with one line rather than an abort. The files are made
// here: playlists and lists that name other files, FIFOs that never give a byte, names and paths
// with bytes a terminal acts on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/DivX.h"
#include "support/HostRoot.h"
#include "support/Run.h"
#include "support/Sanitizer.h"
#include "tools/Media.h"
#include "tools/Quendra.h"

namespace fs = std::filesystem;
using nlohmann::json;
using quendra_test::quendra;
using quendra_test::readFile;
using quendra_test::RunOptions;
using quendra_test::RunResult;
using quendra_test::splitLines;

namespace {

using quendra_test::kSanitizer;

constexpr char kNamesOthers[] = "it names other files to read";

std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> objects;
    for (const std::string& line : splitLines(text)) objects.push_back(json::parse(line));
    return objects;
}

// A FIFO held open by a writer that never writes: a read of it waits for ever.
class SilentFifo {
  public:
    explicit SilentFifo(const std::string& path) {
        mkfifo(path.c_str(), 0666);
        mHolder = open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~SilentFifo() {
        if (mHolder >= 0) close(mHolder);
    }
    bool held() const { return mHolder >= 0; }

  private:
    int mHolder = -1;
};

class UntrustedMedia : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return mDir.path() + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    std::string makeWav(const std::string& name) const {
        EXPECT_EQ(quendra_test::ffmpeg({"-f", "lavfi", "-i", "sine"}, {"-c:a", "pcm_s16le"},
                                       path(name)),
                  "");
        return path(name);
    }

    quendra_test::HostRoot mDir;
};

// A file that names other files is an error that says so, at once and without growing: the
// demuxer opens nothing more, so a FIFO it names cannot hold the walk up and a playlist that
// names itself cannot loop.
TEST_F(UntrustedMedia, AFileIsReadAlone) {
    fs::create_directories(path("shared"));
    makeWav("other.wav");  // beside the folder probed: no file there may be opened
    SilentFifo segment(path("shared/seg.ts"));
    ASSERT_TRUE(segment.held());
    SilentFifo listed(path("shared/listed.wav"));
    // An HLS playlist under any name, listing the FIFO. FFmpeg 7 reads a playlist only under a
    // playlist's name; 5.1 under any. Which this system's does is asked of a copy that names
    // nothing there.
    const std::string playlist =
            "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nseg.ts\n#EXT-X-ENDLIST\n";
    fs::create_directories(path("alone"));
    write("alone/notes.asf", playlist);
    const bool playlistUnderAnyName = quendra_test::probedFormat(path("alone/notes.asf")) == "hls";
    write("shared/notes.asf", playlist);
    // A concat list naming a FIFO.
    write("shared/list.ffconcat", "ffconcat version 1.0\nfile listed.wav\n");
    // A master playlist of 50 bytes that names itself.
    write("shared/self.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nself.m3u8\n");
    // A playlist naming a file outside the folder.
    write("shared/up.m3u8",
          "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n../other.wav\n#EXT-X-ENDLIST\n");
    makeWav("shared/plain.wav");

    RunOptions options;
    options.killAfterSeconds = 60;
    const auto start = std::chrono::steady_clock::now();
    RunResult run = quendra({"probe", "--json", path("shared")}, options);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(run.killed) << "the walk waited on a file another one named";
    EXPECT_EQ(run.status, 1);
    EXPECT_LT(took, std::chrono::seconds(20));
    std::vector<json> files = jsonLines(run.out);
    ASSERT_EQ(files.size(), 5u) << run.out;
    for (const json& file : files) {
        SCOPED_TRACE(file.dump());
        if (file["path"] == path("shared/plain.wav")) {
            EXPECT_EQ(file["tracks"].size(), 1u);
            continue;
        }
        ASSERT_TRUE(file.contains("error"));
        if (file["path"] == path("shared/notes.asf") && !playlistUnderAnyName) {
            EXPECT_NE(file["error"].get<std::string>().find("no format"), std::string::npos);
            continue;
        }
        EXPECT_NE(file["error"].get<std::string>().find(kNamesOthers), std::string::npos);
    }

    // Under strace: not one system call of either process names the file outside the folder.
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    const std::string trace = path("trace");
    RunResult traced =
            quendra_test::runProgram({"/usr/bin/strace", "-f", "-qq", "-e", "trace=%file,%desc",
                                      "-o", trace, QUENDRA_TOOL, "probe", path("shared/up.m3u8")},
                                     options);
    EXPECT_EQ(traced.status, 1) << traced.err;
    const std::string calls = readFile(trace);
    EXPECT_NE(calls.find("up.m3u8"), std::string::npos) << "strace saw nothing";
    EXPECT_EQ(calls.find("other.wav"), std::string::npos) << "the named file was reached";
}

// --timeout bounds one file, even one whose read never returns: a FIFO named on the command
// line, whose writer writes nothing. The file is an error and the others are probed.
TEST_F(UntrustedMedia, AFileThatNeverEndsIsGivenUp) {
    SilentFifo fifo(path("silent.fifo"));
    ASSERT_TRUE(fifo.held());
    const std::string wav = makeWav("plain.wav");
    RunOptions options;
    options.killAfterSeconds = 60;
    RunResult run =
            quendra({"probe", "--json", "--timeout", "2", path("silent.fifo"), wav}, options);
    ASSERT_FALSE(run.killed);
    EXPECT_EQ(run.status, 1);
    std::vector<json> files = jsonLines(run.out);
    ASSERT_EQ(files.size(), 2u) << run.out;
    EXPECT_EQ(files[0]["error"], "cannot probe: gave up after 2 s");
    EXPECT_EQ(files[1]["tracks"].size(), 1u);

    // rcv takes none by default; given one, it ends with status 1 and writes nothing.
    run = quendra({"rcv", "--timeout", "1", path("silent.fifo"), path("out.rcv")}, options);
    ASSERT_FALSE(run.killed);
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(splitLines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("gave up after 1 s"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(path("out.rcv")));
}

// The descriptors process |pid| holds: standard input, output and error by number, the others by
// what they are (the number of a socket or pipe left out), in order.
std::string descriptorsOf(pid_t pid) {
    std::vector<std::string> held;
    // A descriptor closed between the listing and its reading is not held: it is passed over.
    std::error_code gone;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
        const std::string number = fd.path().filename().string();
        const std::string target = fs::read_symlink(fd.path(), gone).string();
        if (gone) continue;
        held.push_back((number.size() == 1 && number[0] <= '2' ? number + ":" : "") +
                       target.substr(0, target.find('[')));
    }
    std::sort(held.begin(), held.end());
    std::string all;
    for (const std::string& fd : held) all += fd + " ";
    return all;
}

// The value of |field| in /proc/PID/status ("Uid", "CapEff", "SigBlk").
std::string statusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0)
            return line.substr(line.find_first_not_of("\t", field.size() + 1));
    }
    return "";
}

// probe's children, while the parser waits on a FIFO: every task of the parser and of the walker
// runs with no_new_privs and a seccomp filter. The parser is a new image of the parser program,
// the only process with FFmpeg's libraries mapped, with an empty environment, none of root's
// privileges, a session of its own, and where the kernel gives it namespaces, an empty root; it
// holds /dev/null as standard input and output, a pipe as standard error, its two sockets and
// the file handed over, and nothing else: not the user's standard input, nor a descriptor the
// shell left open above all of those. It blocks no signal the tool was started with blocked.
// The walker holds no standard input, pipes of the front end's for standard output and error,
// its three sockets and the file it handed over; started as root, it keeps only the right to
// read.
TEST_F(UntrustedMedia, EveryTaskIsSandboxed) {
    SilentFifo fifo(path("silent.fifo"));
    ASSERT_TRUE(fifo.held());
    std::vector<std::string> states;
    std::string parserSession, parserDescriptors, parserBlocked, parserProgram, parserEnvironment;
    std::string parserUid, parserCapabilities, walkerDescriptors, walkerCapabilities;
    std::string ownUsers, parserUsers;
    std::vector<std::string> parserRoot;
    // What each process has mapped, where this test may read it.
    std::string frontEndMaps, walkerMaps, parserMaps;
    auto maps = [](int pid) {
        return quendra_test::readFile("/proc/" + std::to_string(pid) + "/maps");
    };
    pid_t parser = 0;
    RunOptions options;
    options.killAfterSeconds = 60;
    const std::string log = path("fd.log");
    options.beforeExec = [log] {
        const int fd = open(log.c_str(), O_RDWR | O_CREAT | O_APPEND, 0644);
        // `<fd.log 100>>fd.log`, and SIGUSR1 blocked, as a program that starts the tool may leave
        // it (a blocked set outlives exec); a token in the environment.
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        return fd >= 0 && dup2(fd, STDIN_FILENO) >= 0 && dup2(fd, 100) >= 0 &&
               sigprocmask(SIG_BLOCK, &blocked, nullptr) == 0 &&
               setenv("QUENDRA_TEST_TOKEN", "secret", 1) == 0;
    };
    const std::string fifoName = fs::canonical(path("silent.fifo")).string();
    options.whileRunning = [&](int pid) {
        // The processes are looked at once the parser is at work: it holds the FIFO the walker
        // handed over, and its workers have started. However long a machine takes to get there
        // (an emulated one, a sanitizer's), it is the same moment.
        std::vector<int> children;
        for (int tries = 0; tries < 3000; ++tries, usleep(20000)) {
            children.clear();
            std::ifstream listed("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                                 "/children");
            for (int child; listed >> child;) children.push_back(child);
            if (std::any_of(children.begin(), children.end(), [&fifoName](int child) {
                    const std::string proc = "/proc/" + std::to_string(child);
                    const std::string program = quendra_test::readFile(proc + "/cmdline");
                    std::error_code unseen;
                    const auto tasks = fs::directory_iterator(proc + "/task", unseen);
                    return program.rfind("quendra-probe-parser", 0) == 0 &&
                           descriptorsOf(child).find(fifoName + " ") != std::string::npos &&
                           std::distance(fs::begin(tasks), fs::end(tasks)) > 1;
                })) {
                break;
            }
        }
        frontEndMaps = maps(pid);
        for (int child : children) {
            const std::string proc = "/proc/" + std::to_string(child);
            const std::string program = quendra_test::readFile(proc + "/cmdline");
            if (program.rfind("quendra-probe-parser", 0) != 0) {
                walkerDescriptors = descriptorsOf(child);
                walkerCapabilities = statusField(child, "CapEff");
                walkerMaps = maps(child);
                continue;
            }
            parser = child;
            parserProgram = program.substr(0, program.find('\0'));
            parserEnvironment = quendra_test::readFile(proc + "/environ");
            parserUid = statusField(child, "Uid");
            parserCapabilities = statusField(child, "CapEff");
            parserBlocked = statusField(child, "SigBlk");
            parserDescriptors = descriptorsOf(child);
            parserMaps = maps(child);
            std::error_code unseen;
            ownUsers = fs::read_symlink("/proc/self/ns/user", unseen).string();
            parserUsers = fs::read_symlink(proc + "/ns/user", unseen).string();
            for (const auto& entry : fs::directory_iterator(proc + "/root", unseen)) {
                parserRoot.push_back(entry.path().filename().string());
            }
            // The session is the sixth field, after the name in parentheses.
            const std::string stat = quendra_test::readFile(proc + "/stat");
            std::istringstream after(stat.substr(stat.rfind(')') + 1));
            std::string state, parent, group;
            after >> state >> parent >> group >> parserSession;
        }
        for (int p : children) {
            for (const auto& task :
                 fs::directory_iterator("/proc/" + std::to_string(p) + "/task")) {
                std::ifstream status(task.path() / "status");
                std::string seen = task.path().string() + ":";
                for (std::string line; std::getline(status, line);) {
                    if (line.rfind("Seccomp:", 0) == 0 || line.rfind("NoNewPrivs:", 0) == 0) {
                        seen += " " + line;
                    }
                }
                states.push_back(seen);
            }
        }
        kill(pid, SIGTERM);
    };
    RunResult run = quendra({"probe", "--jobs", "4", path("silent.fifo")}, options);
    ASSERT_GT(parser, 0) << "no parser was seen";
    ASSERT_GE(states.size(), 3u) << "the walker, the parser and a worker";
    for (const std::string& state : states) {
        SCOPED_TRACE(state);
        EXPECT_NE(state.find("Seccomp:\t2"), std::string::npos);
        EXPECT_NE(state.find("NoNewPrivs:\t1"), std::string::npos);
    }
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(parserProgram, "quendra-probe-parser");
    // Nothing of the front end's environment; in a sanitizer build, the runtime's options that
    // this test was given, which the tool passes on so that the parser's runtime reads the same.
    std::string runtimeOptions;
    for (char** entry = environ; kSanitizer && *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        for (const char* name :
             {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS=", "TSAN_OPTIONS="}) {
            if (variable.rfind(name, 0) == 0) runtimeOptions += variable + '\0';
        }
    }
    EXPECT_EQ(parserEnvironment, runtimeOptions)
            << "the front end's environment reached the parser";
    EXPECT_EQ(parserSession, std::to_string(parser));
    EXPECT_EQ(parserBlocked, "0000000000000000");
    EXPECT_EQ(parserCapabilities, "0000000000000000");
    // Only the parser program links FFmpeg: a process that reads no byte of the media has none
    // of its code mapped.
    EXPECT_NE(frontEndMaps, "");
    EXPECT_EQ(frontEndMaps.find("libavformat"), std::string::npos);
    EXPECT_EQ(walkerMaps.find("libavformat"), std::string::npos);
    if (!parserMaps.empty()) {
        EXPECT_NE(parserMaps.find("libavformat"), std::string::npos);
    }
    if (geteuid() == 0) {
        EXPECT_EQ(parserUid.substr(0, parserUid.find('\t')), "65534") << parserUid;
        // CAP_DAC_READ_SEARCH alone.
        EXPECT_EQ(walkerCapabilities, "0000000000000004");
    }
    if (parserUsers != ownUsers) {
        EXPECT_TRUE(parserRoot.empty()) << "the parser's root holds " << parserRoot.front();
    }
    // The file handed over, and the hand-over's two sockets.
    EXPECT_EQ(parserDescriptors, fifoName + " 0:/dev/null 1:/dev/null 2:pipe: socket: socket: ");
    EXPECT_EQ(walkerDescriptors,
              fifoName + " 0:/dev/null 1:pipe: 2:pipe: socket: socket: socket: ");
}

// Limits give one line, never an abort: threads that cannot all be had mean fewer workers, and
// an address space that holds fewer workers than asked for gets no more than fit, which probe
// every file.
TEST_F(UntrustedMedia, LimitsGiveOneLineNeverAnAbort) {
    if (kSanitizer) GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
    // Ten seconds: enough for a probe to need memory of its own beyond the workers' stacks.
    ASSERT_EQ(quendra_test::ffmpeg({"-f", "lavfi", "-i", "sine"}, {"-t", "10", "-c:a", "pcm_s16le"},
                                   path("plain.wav")),
              "");
    for (int i = 0; i < 40; ++i) {
        fs::create_hard_link(path("plain.wav"), path("f" + std::to_string(i) + ".wav"));
    }
    struct Case {
        const char* name;
        int resource;
        rlim_t limit;
        const char* jobs;
        bool asNobody;   // root is not held to a process count
        bool allProbed;  // no file may fail for want of what the workers took
    };
    const Case cases[] = {
            {"ulimit -v 400000 with --jobs 1024", RLIMIT_AS, 400000ull << 10, "1024", false, true},
            {"ulimit -v 400000, one job per core", RLIMIT_AS, 400000ull << 10, "0", false, true},
            {"ulimit -s 64 with --jobs 64", RLIMIT_STACK, 64ull << 10, "64", false, false},
            {"ulimit -u 20 with --jobs 100", RLIMIT_NPROC, 20, "100", true, false},
    };
    chmod(mDir.path().c_str(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asNobody && !quendra_test::unprivilegedRunsHere()) continue;
        RunOptions options = c.asNobody ? quendra_test::unprivileged() : RunOptions();
        options.killAfterSeconds = 120;
        options.noCoreDump = true;
        options.beforeExec = [&c] {
            struct rlimit limit = {c.limit, c.limit};
            return setrlimit(c.resource, &limit) == 0;
        };
        RunResult run = quendra({"probe", "--json", "--jobs", c.jobs, mDir.path()}, options);
        EXPECT_EQ(run.signal, 0) << "ended by a signal: " << run.err;
        EXPECT_LE(splitLines(run.err).size(), 1u) << run.err;
        if (c.allProbed) {
            EXPECT_EQ(run.status, 0) << run.out;
        }
        if (run.status == 0) {
            EXPECT_EQ(jsonLines(run.out).size(), 41u);
        }
    }
}

// A WMV3 track whose codec private data is shorter than STRUCT_C's four bytes has no STRUCT_C to
// show: probe reports the track without one, never bytes past the private data's end.
TEST_F(UntrustedMedia, ShortPrivateDataGivesNoStructC) {
    ASSERT_EQ(quendra_test::makeWmv3(path("short.avi"),
                                     {"avi", "05138987", "176", "144", "5", "private=3"}),
              "");
    const RunResult run = quendra({"probe", "--json", path("short.avi")});
    ASSERT_EQ(run.status, 0) << run.err;
    const json track = json::parse(run.out)["tracks"][0];
    EXPECT_EQ(track["fourcc"], "WMV3") << track.dump();
    EXPECT_TRUE(track["struct_c"].is_null()) << track.dump();
}

// vc1 --from reads its file: one that ends early, or shrinks while it is read, is truncated
// (status 1), never a fault.
TEST_F(UntrustedMedia, AnRcvFileCutShortUnderTheReaderIsTruncated) {
    ASSERT_EQ(quendra_test::makeWmv3(path("in.asf"),
                                     {"asf", "05138987", "176", "144", "400", "size=20000"}),
              "");
    ASSERT_EQ(quendra({"rcv", path("in.asf"), path("whole.rcv")}).status, 0);
    const std::string whole = readFile(path("whole.rcv"));

    // Half a small file through a FIFO, then the writer goes. A reader that never reads the
    // FIFO must not hold the test up: the half fits the pipe, and the test opens the FIFO itself
    // once the run is over.
    ASSERT_EQ(quendra_test::makeWmv3(path("small.asf"),
                                     {"asf", "05138987", "176", "144", "20", "size=1500"}),
              "");
    ASSERT_EQ(quendra({"rcv", path("small.asf"), path("small.rcv")}).status, 0);
    const std::string small = readFile(path("small.rcv"));
    ASSERT_LT(small.size() / 2, 60000u);
    mkfifo(path("half.fifo").c_str(), 0600);
    const sighandler_t previous = signal(SIGPIPE, SIG_IGN);  // a reader gone is a failed write
    std::thread writer([&] {
        std::ofstream(path("half.fifo"), std::ios::binary) << small.substr(0, small.size() / 2);
    });
    RunOptions watchdog;
    watchdog.killAfterSeconds = 60;
    RunResult run = quendra({"vc1", "--from", path("half.fifo")}, watchdog);
    const int unblock = open(path("half.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (unblock >= 0) close(unblock);
    signal(SIGPIPE, previous);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.out.find("the file is truncated"), std::string::npos) << run.out;

    // The file itself cut while the reader is in it: whatever it read, never SIGBUS.
    for (int round = 0; round < 20; ++round) {
        write("shrinking.rcv", whole);
        std::thread cutter([&] {
            usleep(static_cast<useconds_t>(round * 300));
            (void)!truncate(path("shrinking.rcv").c_str(), static_cast<off_t>(whole.size() / 3));
        });
        RunResult read = quendra({"vc1", "--from", path("shrinking.rcv")});
        cutter.join();
        EXPECT_EQ(read.signal, 0) << "round " << round;
        EXPECT_TRUE(read.status == 0 || read.status == 1) << read.err;
    }
}

bool hasControlBytes(const std::string& text) {
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return true;
    }
    return false;
}

// Every byte a user did not type is quoted where it is printed: the marker's path built from
// --root or QUENDRA_HOST_ROOT, CLI11's own messages, and FFmpeg's under --verbose.
TEST_F(UntrustedMedia, BytesNobodyTypedAreQuoted) {
    const std::string root = path("evil\n\x1b]0;pwned\x07");
    fs::create_directories(root);
    const std::string divx = path("divx.avi");
    ASSERT_EQ(quendra_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5"},
                                   {"-c:v", "mpeg4", "-vtag", "DIVX"}, divx),
              "");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"divx", "DIVX", "--root", root},
          {"probe", "--root", root, divx},
          {"probe", "--json=\x1b[31m", divx},
          {"divx", "DIVX", "--property", "\x1b[31mred"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        RunResult run = quendra(args);
        EXPECT_FALSE(hasControlBytes(run.out)) << run.out;
        EXPECT_FALSE(hasControlBytes(run.err)) << run.err;
        EXPECT_LE(splitLines(run.out).size() + splitLines(run.err).size(), 8u)
                << "a newline in the path forged a line";
    }
    RunOptions fromEnvironment;
    fromEnvironment.beforeExec = [root] {
        return setenv("QUENDRA_HOST_ROOT", root.c_str(), 1) == 0;
    };
    RunResult run = quendra({"probe", divx}, fromEnvironment);
    EXPECT_FALSE(hasControlBytes(run.out)) << run.out;
    // A marker that is there is shown by the same name.
    fs::create_directories(root + "/system/lib");
    std::ofstream(root + quendra_test::kMarkerPath) << "";
    run = quendra({"divx", "DIVX", "--root", root});
    EXPECT_NE(run.out.find("readable at '"), std::string::npos) << run.out;
    EXPECT_FALSE(hasControlBytes(run.out)) << run.out;

    // FFmpeg prints a Matroska track's CodecID as the file has it, when it does not know it.
    const std::string mkv = path("codec.mkv");
    ASSERT_EQ(quendra_test::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5"},
                                   {"-c:v", "mpeg4"}, mkv),
              "");
    std::string bytes = readFile(mkv);
    const size_t at = bytes.find("V_MPEG4/ISO/ASP");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 15, "V_\x1b[31mEVIL\x1b[0m");
    write("codec.mkv", bytes);
    run = quendra({"probe", "--verbose", mkv});
    EXPECT_NE(run.err.find("\\x1B[31mEVIL"), std::string::npos) << run.err;
    // The parser's line reaches the user through the front end, naming the file it is about.
    EXPECT_NE(run.err.find(mkv + ": ["), std::string::npos) << run.err;
    EXPECT_FALSE(hasControlBytes(run.err)) << run.err;

    // A Matroska track's language tag is the file's text, whatever its bytes: a control
    // character is U+FFFD, as every string the parser sends.
    const std::string tagged = path("language.mkv");
    ASSERT_EQ(quendra_test::ffmpeg({"-f", "lavfi", "-i", "sine=duration=0.1"},
                                   {"-c:a", "pcm_s16le", "-metadata:s:a:0", "language=e\x1b[31mx"},
                                   tagged),
              "");
    run = quendra({"probe", tagged});
    EXPECT_NE(run.out.find("  e\xEF\xBF\xBD[31mx"), std::string::npos) << run.out;
    EXPECT_FALSE(hasControlBytes(run.out)) << run.out;
}

}  // namespace
