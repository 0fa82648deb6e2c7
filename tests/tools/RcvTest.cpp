// SPDX-License-Identifier: Apache-2.0
// quendra rcv on WMV3 tracks muxed here (ASF, AVI, Matroska): the header against the library's
// own, the frame layer against FFmpeg's vc1test muxer on the same input, and the file read back
// by FFmpeg's RCV demuxer.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <quendra.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/HostRoot.h"
#include "support/Run.h"
#include "support/Sanitizer.h"
#include "support/Sysctl.h"
#include "tools/Media.h"
#include "tools/Quendra.h"

namespace fs = std::filesystem;
using quendra_test::quendra;
using quendra_test::readFile;
using quendra_test::RunOptions;
using quendra_test::RunResult;

namespace {

constexpr size_t kHeader = 36;

uint32_t le32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

struct Frame {
    uint32_t size;
    bool key;
    uint32_t time;
};

// The frame layer after a header of |header| bytes: size word (the size in its low 24 bits, bit
// 31 for a key frame), time word, the frame's bytes.
std::vector<Frame> frameLayer(const std::string& file, size_t header = kHeader) {
    std::vector<Frame> frames;
    for (size_t at = header; at + 8 <= file.size();) {
        uint32_t word = le32(file, at);
        frames.push_back({word & 0xFFFFFF, (word >> 31) != 0, le32(file, at + 4)});
        at += 8 + (word & 0xFFFFFF);
    }
    return frames;
}

// A packet line of ffprobe's CSV with its flags cut to the first, the key flag (K or _): the
// characters after it are the other packet flags, as many as the FFmpeg printing them has (two
// in 5.1, three in 7.1), none of them a frame record's.
std::string withKeyFlagOnly(const std::string& packet) {
    const size_t flags = packet.rfind(',') + 1;
    return packet.substr(0, flags + 1);
}

std::string libraryHeader(uint32_t structC, int width, int height, int32_t frames) {
    unsigned char data[4] = {
            static_cast<unsigned char>(structC >> 24), static_cast<unsigned char>(structC >> 16),
            static_cast<unsigned char>(structC >> 8), static_cast<unsigned char>(structC)};
    android::VC1_SL_META meta = {};
    android::dec_slm(&meta, data, width, height);
    meta.num_frames = frames;
    unsigned char header[kHeader];
    android::enc_slm_bs(header, &meta);
    return std::string(reinterpret_cast<char*>(header), kHeader);
}

std::string hex8(uint32_t value) {
    char text[16];
    snprintf(text, sizeof(text), "%08X", value);
    return text;
}

class RcvTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return mDir.path() + "/" + name; }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(mDir.path())) {
            names.push_back(e.path().filename());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // The tool's temporary files in the folder.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> found;
        for (const std::string& name : files()) {
            if (name.rfind(".quendra-tmp-", 0) == 0) found.push_back(name);
        }
        return found;
    }
    quendra_test::HostRoot mDir;
};

// A FIFO fed the first half of |bytes| at once and the rest, or nothing, on finish(): a run that
// reads it is caught between creating its temporary file and renaming it. SIGPIPE is ignored
// meanwhile, since the reader may be gone before the writer is done: a write that fails, not a
// signal that ends the test.
class HalfFedFifo {
  public:
    HalfFedFifo(const std::string& path, const std::string& bytes)
        : mBytes(bytes), mPrevious(signal(SIGPIPE, SIG_IGN)) {
        mMade = mkfifo(path.c_str(), 0600) == 0;
        if (mMade) mWriter = std::thread([this, path] { feed(path); });
    }
    ~HalfFedFifo() {
        finish(false);
        if (mWriter.joinable()) mWriter.join();
        signal(SIGPIPE, mPrevious);
    }
    HalfFedFifo(const HalfFedFifo&) = delete;
    HalfFedFifo& operator=(const HalfFedFifo&) = delete;

    bool made() const { return mMade; }

    // Lets the writer go on: with the second half (|rest|), or to close the FIFO.
    void finish(bool rest) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mFinished) return;
            mFinished = true;
            mRest = rest;
        }
        mWake.notify_all();
    }

  private:
    void feed(const std::string& path) {
        std::ofstream out(path, std::ios::binary);
        const size_t half = mBytes.size() / 2;
        out.write(mBytes.data(), static_cast<std::streamsize>(half));
        out.flush();
        std::unique_lock<std::mutex> lock(mMutex);
        mWake.wait(lock, [this] { return mFinished; });
        if (mRest)
            out.write(mBytes.data() + half, static_cast<std::streamsize>(mBytes.size() - half));
    }

    const std::string mBytes;
    const sighandler_t mPrevious;
    bool mMade = false;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mFinished = false;
    bool mRest = false;
    std::thread mWriter;
};

TEST_F(RcvTest, WritesTheLibrarysHeaderAndFFmpegsFrameLayer) {
    struct Case {
        const char* format;
        uint32_t structC;
        int width, height, frames, fps;
        int size;    // frame i is size + (i * 37) % 101 bytes, as make_wmv3 makes it
        int key;     // every key-th frame is a key frame
        bool audio;  // an audio track before the video
        // ASF and Matroska store presentation times only where no B-frames may come
        // (MAXBFRAMES 0); otherwise the demuxer gives decode times alone.
        bool presentationTimes;
    };
    const Case cases[] = {
            {"asf", 0x05138987, 176, 144, 37, 25, 200, 5, true, true},
            {"avi", 0x4EA12A81, 352, 288, 23, 30, 200, 3, false, true},
            {"matroska", 0x05138987, 640, 480, 41, 24, 5000, 5, true, true},
            {"asf", 0x4FF91A11, 320, 240, 12, 25, 200, 5, false, false},
    };
    for (const Case& c : cases) {
        std::string name = std::string(c.format) + "-" + hex8(c.structC);
        SCOPED_TRACE(name);
        const std::string input = path(name + ".in");
        std::vector<std::string> args = {c.format,
                                         hex8(c.structC),
                                         std::to_string(c.width),
                                         std::to_string(c.height),
                                         std::to_string(c.frames),
                                         "fps=" + std::to_string(c.fps),
                                         "size=" + std::to_string(c.size),
                                         "key=" + std::to_string(c.key),
                                         std::string("audio=") + (c.audio ? "1" : "0")};
        ASSERT_EQ(quendra_test::makeWmv3(input, args), "");

        const std::string output = path(name + ".rcv");
        RunResult run = quendra({"rcv", input, output});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "") << "no progress line when stderr is not a terminal";
        const std::string file = readFile(output);
        ASSERT_GE(file.size(), kHeader);

        // Bytes 0-23 are enc_slm_bs's, with the frame count; STRUCT_B says "time by the frames".
        const std::string library = libraryHeader(c.structC, c.width, c.height, c.frames);
        EXPECT_EQ(file.substr(0, 24), library.substr(0, 24));
        EXPECT_EQ(file.substr(24, 8), std::string(8, '\0'));
        EXPECT_EQ(le32(file, 32), 0xFFFFFFFFu);

        // The frame layer: the made-up packets, in order, with their key flags and times.
        std::vector<Frame> frames = frameLayer(file);
        ASSERT_EQ(frames.size(), static_cast<size_t>(c.frames));
        for (int i = 0; i < c.frames; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(frames[i].size, static_cast<uint32_t>(c.size + (i * 37) % 101));
            EXPECT_EQ(frames[i].key, i % c.key == 0);
            EXPECT_EQ(frames[i].time, static_cast<uint32_t>((i * 2000LL + c.fps) / (2 * c.fps)))
                    << "milliseconds, to the nearest";
        }

        // FFmpeg's own muxer on the same input writes the same frame layer, byte for byte. Where
        // the demuxer has decode times only, its time words are zero (the low bits of an unset
        // time): there the frame sizes, flags and payload must still agree.
        const std::string reference = path(name + ".ref.rcv");
        RunResult ffmpeg = quendra_test::runProgram({QUENDRA_FFMPEG, "-nostdin", "-loglevel",
                                                     "error", "-y", "-i", input, "-map", "0:v",
                                                     "-c", "copy", "-f", "vc1test", reference});
        ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.err;
        const std::string theirs = readFile(reference);
        if (c.presentationTimes) {
            EXPECT_TRUE(file.compare(kHeader, std::string::npos, theirs, kHeader) == 0)
                    << "frame layers differ";
        } else {
            std::vector<Frame> theirFrames = frameLayer(theirs);
            ASSERT_EQ(theirFrames.size(), frames.size());
            for (size_t i = 0; i < frames.size(); ++i) {
                EXPECT_EQ(theirFrames[i].size, frames[i].size);
                EXPECT_EQ(theirFrames[i].key, frames[i].key);
            }
            EXPECT_EQ(file.size(), theirs.size());
        }

        // Read back by FFmpeg's RCV demuxer: every packet, its size, key flag and time.
        RunResult probe =
                quendra_test::runProgram({QUENDRA_FFPROBE, "-v", "error", "-show_entries",
                                          "packet=pts,size,flags", "-of", "csv=p=0", output});
        ASSERT_EQ(probe.status, 0) << probe.err;
        std::vector<std::string> packets = quendra_test::splitLines(probe.out);
        ASSERT_EQ(packets.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(withKeyFlagOnly(packets[i]), std::to_string(frames[i].time) + "," +
                                                           std::to_string(frames[i].size) + "," +
                                                           (frames[i].key ? "K" : "_"));
        }

        // --library-header keeps the library's 36 bytes as they are.
        const std::string plain = path(name + ".plain.rcv");
        run = quendra({"rcv", "--library-header", input, plain});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string plainFile = readFile(plain);
        EXPECT_EQ(plainFile.substr(0, kHeader), library);
        EXPECT_EQ(plainFile.substr(kHeader), file.substr(kHeader));
    }
}

TEST_F(RcvTest, RefusesWhatItCannotWriteAndLeavesNoFile) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> inputs = {
            {"wmv3.asf", {"asf", "05138987", "176", "144", "5", "audio=1"}},
            {"wvc1.mkv", {"matroska", "05138987", "176", "144", "5", "tag=WVC1"}},
            {"none.avi", {"avi", "05138987", "176", "144", "5", "private=0"}},
            {"short.mkv", {"matroska", "05138987", "176", "144", "5", "private=2"}},
    };
    for (const auto& [name, args] : inputs) ASSERT_EQ(quendra_test::makeWmv3(path(name), args), "");
    {
        // No muxer writes a frame size of 0x0: Matroska's PixelWidth and PixelHeight (0xB0 and
        // 0xBA, two bytes of value) are set to 0 in the file.
        ASSERT_EQ(quendra_test::makeWmv3(path("sized.mkv"),
                                         {"matroska", "4FF91A11", "352", "288", "5"}),
                  "");
        std::string bytes = quendra_test::readFile(path("sized.mkv"));
        fs::remove(path("sized.mkv"));
        for (const std::string& element :
             {std::string("\xB0\x82\x01\x60", 4), std::string("\xBA\x82\x01\x20", 4)}) {
            const size_t at = bytes.find(element);
            ASSERT_NE(at, std::string::npos);
            bytes.replace(at + 2, 2, std::string(2, '\0'));
        }
        std::ofstream(path("zero.mkv"), std::ios::binary) << bytes;
    }
    ASSERT_EQ(quendra_test::ffmpeg({"-f", "lavfi", "-i", "sine"}, {"-c:a", "pcm_s16le"},
                                   path("audio.wav")),
              "");
    std::ofstream(path("notes.txt")) << "not media\n";
    const std::vector<std::string> before = files();

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const std::string out = path("out.rcv");
    using quendra_test::kDamaged;
    using quendra_test::kNotTaken;
    const Case cases[] = {
            {{path("notes.txt"), out}, kDamaged, "Invalid data found"},
            {{path("missing.asf"), out}, kDamaged, "No such file or directory"},
            {{path("audio.wav"), out}, kNotTaken, "no WMV3 track"},
            {{path("wvc1.mkv"), out}, kNotTaken, "Advanced profile"},
            {{path("wmv3.asf"), out, "--track", "0"}, kNotTaken, "track 0"},
            {{path("wmv3.asf"), out, "--track", "7"}, kNotTaken, "no track 7"},
            {{path("none.avi"), out}, kDamaged, "0 bytes of codec private data"},
            {{path("short.mkv"), out}, kDamaged, "2 bytes of codec private data"},
            {{path("zero.mkv"), out, "--track", "0"}, kDamaged, "track 0 has a frame size of 0x0"},
            {{path("wmv3.asf"), path("no/such/dir/out.rcv")}, 2, "No such file or directory"},
            {{path("wmv3.asf"), "/dev/full"}, 1, "No space left on device"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        std::vector<std::string> args = {"rcv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = quendra(args);
        EXPECT_EQ(run.status, c.status);
        std::vector<std::string> err = quendra_test::splitLines(run.err);
        ASSERT_EQ(err.size(), 1u) << run.err;
        EXPECT_EQ(err[0].rfind("quendra: rcv: ", 0), 0u) << err[0];
        EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
        EXPECT_EQ(files(), before) << "no output file and no temporary one";
    }
}

// RCV files in: rcv's own (as it writes them by default and with --library-header), FFmpeg's
// vc1test muxer's, a variant whose STRUCT_C size word is 5, and one cut short, each through
// probe, rcv and vc1 --from.
TEST_F(RcvTest, ReadsRcvFilesBack) {
    constexpr uint32_t kStructC = 0x05138987;  // MAXBFRAMES 0: the ASF demuxer gives each time
    constexpr int kWidth = 320, kHeight = 240, kFrames = 24;
    const std::string asf = path("in.asf");
    ASSERT_EQ(quendra_test::makeWmv3(asf, {"asf", hex8(kStructC), std::to_string(kWidth),
                                           std::to_string(kHeight), std::to_string(kFrames)}),
              "");
    ASSERT_EQ(quendra({"rcv", asf, path("ours.rcv")}).status, 0);
    ASSERT_EQ(quendra({"rcv", "--library-header", asf, path("library.rcv")}).status, 0);
    RunResult ffmpeg =
            quendra_test::runProgram({QUENDRA_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i",
                                      asf, "-c", "copy", "-f", "vc1test", path("ffmpeg.rcv")});
    ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.err;
    const std::string ours = readFile(path("ours.rcv"));
    {
        // Some encoders write STRUCT_C's size word as 5, with a byte after STRUCT_C.
        std::string five =
                ours.substr(0, 4) + '\x05' + ours.substr(5, 7) + '\x00' + ours.substr(12);
        std::ofstream(path("five.rcv"), std::ios::binary) << five;
        const std::vector<Frame> frames = frameLayer(ours);
        const size_t cut = kHeader + 8 * 10 + [&] {
            size_t bytes = 0;
            for (int i = 0; i < 10; ++i) bytes += frames[i].size;
            return bytes;
        }() + 20;  // inside frame record 11
        std::ofstream(path("cut.rcv"), std::ios::binary) << ours.substr(0, cut);
    }

    struct Case {
        const char* file;
        size_t header;                     // its sequence-layer header's size
        int fromStatus;                    // vc1 --from
        std::vector<std::string> differs;  // the fields vc1 --from names
        const char* records;               // its line on the frame records
    };
    const Case cases[] = {
            {"ours.rcv", 36, 0, {}, "24 frame records, as NUMFRAMES says"},
            {"library.rcv", 36, 0, {}, "24 frame records, as NUMFRAMES says"},
            {"ffmpeg.rcv", 36, 1, {"LEVEL, CBR, RES1"}, "24 frame records, as NUMFRAMES says"},
            {"five.rcv",
             37,
             1,
             {"STRUCT_C size", "STRUCT_C"},
             "24 frame records, as NUMFRAMES says"},
            {"cut.rcv", 36, 1, {}, "the file is truncated: it ends inside frame record 11"},
    };
    // The listing the typed values give.
    RunResult typed =
            quendra({"vc1", "--struct-c", hex8(kStructC), "--width", std::to_string(kWidth),
                     "--height", std::to_string(kHeight), "--num-frames", std::to_string(kFrames)});
    ASSERT_EQ(typed.status, 0) << typed.err;
    const std::string library = libraryHeader(kStructC, kWidth, kHeight, kFrames);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = path(c.file);
        const std::string bytes = readFile(file);

        // probe: the track has no identifier, but STRUCT_C and its size; the library is not
        // asked for a MIME type.
        RunResult probe = quendra({"probe", "--json", file});
        const nlohmann::json report = nlohmann::json::parse(probe.out);
        if (std::string(c.file) == "cut.rcv") {
            // Refused, as rcv refuses it.
            EXPECT_EQ(probe.status, 1);
            EXPECT_EQ(report["error"],
                      "cannot probe: the file is truncated: it ends inside frame record 11");
        } else {
            ASSERT_EQ(probe.status, 0) << probe.out;
            EXPECT_EQ(report["container"], "vc1test");
            ASSERT_EQ(report["tracks"].size(), 1u);
            const nlohmann::json& track = report["tracks"][0];
            EXPECT_TRUE(track["codec_id"].is_null());
            EXPECT_TRUE(track["mime"].is_null());
            EXPECT_TRUE(track["miss"].is_null()) << "the library was not asked";
            EXPECT_EQ(track["codec"], "wmv3");
            EXPECT_EQ(track["struct_c"], hex8(kStructC));
            EXPECT_EQ(track["width"], kWidth);
            EXPECT_EQ(track["height"], kHeight);
        }

        // vc1 --from: the typed listing, then the comparison and the records.
        RunResult from = quendra({"vc1", "--from", file});
        EXPECT_EQ(from.status, c.fromStatus) << from.err;
        EXPECT_EQ(from.err, "");
        std::vector<std::string> lines = quendra_test::splitLines(from.out);
        const std::vector<std::string> listing = quendra_test::splitLines(typed.out);
        ASSERT_EQ(lines.size(), listing.size() + std::max<size_t>(1, c.differs.size()) + 1)
                << from.out;
        EXPECT_TRUE(std::equal(listing.begin(), listing.end(), lines.begin())) << from.out;
        if (c.differs.empty()) {
            EXPECT_EQ(lines[listing.size()], "the file's header is the library's");
        }
        for (size_t i = 0; i < c.differs.size(); ++i) {
            EXPECT_EQ(lines[listing.size() + i].rfind(c.differs[i] + " differs: the file has ", 0),
                      0u)
                    << lines[listing.size() + i];
        }
        EXPECT_EQ(lines.back().rfind(c.records, 0), 0u) << lines.back();
        // The same verdict in the status alone, as cmp -s gives it.
        for (const char* quiet : {"--quiet", "-q"}) {
            RunResult silent = quendra({"vc1", quiet, "--from", file});
            EXPECT_EQ(silent.status, c.fromStatus) << quiet;
            EXPECT_EQ(silent.out + silent.err, "") << quiet;
        }

        // rcv: the track anew under the library's header, with the frames as FFmpeg's demuxer
        // reads them.
        const std::string again = path(std::string(c.file) + ".again");
        RunResult run = quendra({"rcv", file, again});
        if (std::string(c.file) == "cut.rcv") {
            // A frame record cut short is not a frame: the file is refused, as vc1 --from
            // calls it truncated.
            EXPECT_EQ(run.status, quendra_test::kDamaged);
            ASSERT_EQ(quendra_test::splitLines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find("truncated"), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(file), std::string::npos) << "the refusal names its input";
            EXPECT_FALSE(fs::exists(again));
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string written = readFile(again);
        RunResult packets =
                quendra_test::runProgram({QUENDRA_FFPROBE, "-v", "quiet", "-show_entries",
                                          "packet=size,flags", "-of", "csv=p=0", file});
        const std::vector<std::string> read = quendra_test::splitLines(packets.out);
        const std::vector<Frame> frames = frameLayer(written);
        const std::vector<Frame> stored = frameLayer(bytes, c.header);
        ASSERT_EQ(frames.size(), read.size());
        EXPECT_EQ(written.substr(0, 24),
                  libraryHeader(kStructC, kWidth, kHeight, static_cast<int32_t>(read.size()))
                          .substr(0, 24));
        EXPECT_EQ(le32(written, 32), 0xFFFFFFFFu);
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(std::to_string(frames[i].size) + "," + (frames[i].key ? "K" : "_"),
                      withKeyFlagOnly(read[i]));
            EXPECT_EQ(frames[i].time, stored[i].time) << "the file's own time word";
        }
        if (std::string(c.file) == "ours.rcv") {
            EXPECT_EQ(written, bytes) << "rcv's own file comes back as it was";
        }
    }

    // vc1 --output may not write over the file --from reads.
    RunResult over = quendra({"vc1", "--from", path("ours.rcv"), "--output", path("ours.rcv")});
    EXPECT_EQ(over.status, 2);
    EXPECT_NE(over.err.find("is the input file"), std::string::npos) << over.err;
    EXPECT_EQ(readFile(path("ours.rcv")), ours);
    EXPECT_EQ(library.substr(0, 24), ours.substr(0, 24));
}

// An RCV header as bytes, field by field (SMPTE 421M, Annex L), for files the tool has never
// written: NUMFRAMES, the marker, STRUCT_C after its size word (which some encoders make 5),
// STRUCT_A, then STRUCT_B after its size word 12, ending in FRAMERATE.
std::string le32Bytes(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

struct CraftedHeader {
    uint32_t numFrames = 3;
    uint8_t marker = 0xC5;
    uint32_t structCSize = 4;
    uint32_t width = 176, height = 144;
    uint32_t frameRate = 0;

    std::string bytes() const {
        std::string out = le32Bytes(numFrames).substr(0, 3) + static_cast<char>(marker) +
                          le32Bytes(structCSize) + std::string("\x05\x13\x89\x87", 4) +
                          std::string(structCSize - 4, '\0') + le32Bytes(height) + le32Bytes(width);
        if (marker == 0x85) return out;  // version 1 ends with STRUCT_A
        return out + le32Bytes(12) + std::string(8, '\0') + le32Bytes(frameRate);
    }
};

// Frame records of |size| bytes each, the first a key frame, with the given time words.
std::string craftedFrames(const std::vector<uint32_t>& times, uint32_t size = 10) {
    std::string out;
    for (size_t i = 0; i < times.size(); ++i) {
        out += le32Bytes(size | (i == 0 ? 0x80000000u : 0)) + le32Bytes(times[i]);
        out += std::string(size, static_cast<char>(i));
    }
    return out;
}

// RCV files from elsewhere, each row with the three commands' answers: probe's, rcv's (which
// reads the records as the file has them and keeps each frame's time word), and vc1 --from's.
TEST_F(RcvTest, CraftedRcvFilesGetOneVerdictFromEveryCommand) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* refused;          // the reason all three give, or nullptr for an RCV file
        std::vector<uint32_t> times;  // what rcv keeps
        uint32_t width = 176, height = 144;
        int fromStatus = 0;        // vc1 --from on an RCV file
        const char* differs = "";  // the field it names
    };
    auto header = [](auto change) {
        CraftedHeader h;
        change(h);
        return h.bytes();
    };
    const Case cases[] = {
            {"FRAMERATE 0, frames at 24 fps by their own times",
             header([](CraftedHeader& h) { h.numFrames = 4; }) + craftedFrames({0, 41, 83, 125}),
             nullptr,
             {0, 41, 83, 125}},
            {"FRAMERATE 25, frames 100 ms apart",
             header([](CraftedHeader& h) { h.frameRate = 25; }) + craftedFrames({0, 100, 200}),
             nullptr,
             {0, 100, 200},
             176,
             144,
             1,
             "FRAMERATE"},
            {"FRAMERATE all ones, as rcv writes it",
             header([](CraftedHeader& h) { h.frameRate = 0xFFFFFFFF; }) +
                     craftedFrames({0, 500, 1000}),
             nullptr,
             {0, 500, 1000}},
            {"a 5-byte STRUCT_C",
             header([](CraftedHeader& h) {
                 h.numFrames = 2;
                 h.structCSize = 5;
             }) + craftedFrames({0, 40}),
             nullptr,
             {0, 40},
             176,
             144,
             1,
             "STRUCT_C"},
            {"sizes with bit 31 set, shown unsigned",
             header([](CraftedHeader& h) {
                 h.numFrames = 1;
                 h.width = 0xFFFFFFFF;
                 h.height = 0x80000000;
             }) + craftedFrames({0}),
             nullptr,
             {0},
             0xFFFFFFFF,
             0x80000000},
            {"a header of 35 bytes",
             header([](CraftedHeader&) {}).substr(0, 35),
             "not an RCV file (its sequence-layer header is cut short: 35 of 36 bytes)",
             {}},
            {"RCV version 1",
             header([](CraftedHeader& h) { h.marker = 0x85; }) + le32Bytes(10) +
                     std::string(10, 'x'),
             "RCV version 1 (0x85) is not supported; version 2 (0xC5) is",
             {}},
            // Neither goes to FFmpeg's vc1test demuxer by the .rcv name, which would count
            // the times anew or write nothing.
            {"a STRUCT_C size word of 65",
             header([](CraftedHeader& h) { h.structCSize = 65; }) + craftedFrames({0, 40}),
             "not an RCV file (STRUCT_C's size word is 65, more than a sequence-layer header "
             "holds)",
             {}},
            {"37 bytes that claim 16388 of STRUCT_C",
             header([](CraftedHeader&) {}).substr(0, 4) + le32Bytes(16388) + std::string(29, 'x'),
             "not an RCV file (STRUCT_C's size word is 16388, more than a sequence-layer header "
             "holds)",
             {}},
            // 0xFFFF is still below 2^16: the tool's reader's, never FFmpeg's.
            {"37 bytes that claim 65535 of STRUCT_C",
             header([](CraftedHeader&) {}).substr(0, 4) + le32Bytes(0xFFFF) + std::string(29, 'x'),
             "not an RCV file (STRUCT_C's size word is 65535, more than a sequence-layer header "
             "holds)",
             {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path("crafted.rcv");
        const std::string out = path("out.rcv");
        fs::remove(out);
        std::ofstream(file, std::ios::binary) << c.bytes;

        RunResult probe = quendra({"probe", "--json", file});
        RunResult rcv = quendra({"rcv", file, out});
        RunResult from = quendra({"vc1", "--from", file});
        if (c.refused != nullptr) {
            EXPECT_EQ(probe.status, 1);
            EXPECT_EQ(nlohmann::json::parse(probe.out)["error"],
                      std::string("cannot probe: ") + c.refused);
            for (const RunResult* refusal : {&rcv, &from}) {
                EXPECT_EQ(refusal->status, quendra_test::kDamaged);
                ASSERT_EQ(quendra_test::splitLines(refusal->err).size(), 1u) << refusal->err;
                EXPECT_NE(refusal->err.find(c.refused), std::string::npos) << refusal->err;
                EXPECT_NE(refusal->err.find(file), std::string::npos) << "names its input";
            }
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        ASSERT_EQ(probe.status, 0) << probe.out;
        const nlohmann::json track = nlohmann::json::parse(probe.out)["tracks"][0];
        EXPECT_EQ(track["struct_c"], "05138987");
        EXPECT_EQ(track["width"], c.width);
        EXPECT_EQ(track["height"], c.height);

        ASSERT_EQ(rcv.status, 0) << rcv.err;
        const std::string written = readFile(out);
        EXPECT_EQ(written.substr(0, 24),
                  libraryHeader(0x05138987, static_cast<int>(c.width), static_cast<int>(c.height),
                                static_cast<int32_t>(c.times.size()))
                          .substr(0, 24))
                << "the library's header";
        EXPECT_EQ(le32(written, 32), 0xFFFFFFFFu) << "the records' times count";
        const std::vector<Frame> frames = frameLayer(written);
        ASSERT_EQ(frames.size(), c.times.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].time, c.times[i]) << "frame " << i;
            EXPECT_EQ(frames[i].size, 10u);
            EXPECT_EQ(frames[i].key, i == 0);
        }
        // FFmpeg's reader takes the times as rcv wrote them (it refuses frame sizes past 31 bits).
        if (c.width > 0x7FFFFFFF) continue;
        RunResult read = quendra_test::runProgram({QUENDRA_FFPROBE, "-v", "error", "-show_entries",
                                                   "packet=pts", "-of", "csv=p=0", out});
        std::string times;
        for (uint32_t t : c.times) times += std::to_string(t) + "\n";
        EXPECT_EQ(read.out, times);

        EXPECT_EQ(from.status, c.fromStatus) << from.out;
        EXPECT_NE(from.out.find(std::to_string(c.width)), std::string::npos) << "unsigned";
        if (c.differs[0] != '\0') {
            EXPECT_NE(from.out.find(std::string(c.differs) + " differs"), std::string::npos)
                    << from.out;
        }
    }
}

// A file cut at a frame record's end, short of its NUMFRAMES: rcv writes the records there are
// and says so (status 1), as vc1 --from says it; a NUMFRAMES left open, or more records than it
// says, is no cut.
TEST_F(RcvTest, AFileCutAtARecordIsWrittenAndSaid) {
    struct Case {
        uint32_t numFrames;
        size_t records;
        int status;
        int fromStatus;  // vc1 --from's: more records than NUMFRAMES disagree with it too
    };
    for (const Case& c :
         {Case{4, 2, 1, 1}, Case{4, 1, 1, 1}, Case{0xFFFFFF, 2, 0, 0}, Case{1, 2, 0, 1}}) {
        SCOPED_TRACE(std::to_string(c.numFrames) + " " + std::to_string(c.records));
        CraftedHeader header;
        header.numFrames = c.numFrames;
        std::vector<uint32_t> times;
        for (size_t i = 0; i < c.records; ++i) times.push_back(static_cast<uint32_t>(40 * i));
        const std::string file = path("cut.rcv"), out = path("out.rcv");
        std::ofstream(file, std::ios::binary) << header.bytes() + craftedFrames(times);
        fs::remove(out);
        RunResult run = quendra({"rcv", file, out});
        EXPECT_EQ(run.status, c.status) << run.err;
        ASSERT_TRUE(fs::exists(out)) << "the frames there are are written";
        EXPECT_EQ(frameLayer(readFile(out)).size(), c.records);
        RunResult from = quendra({"vc1", "--from", file});
        EXPECT_EQ(from.status, c.fromStatus) << from.out;
        if (c.status == 0) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(quendra({"probe", file}).status, 0);
            continue;
        }
        EXPECT_EQ(run.err, "quendra: rcv: \"" + file + "\": the file is cut short: it ends after " +
                                   std::to_string(c.records) + " frame record" +
                                   (c.records == 1 ? "" : "s") + ", but NUMFRAMES says 4; \"" +
                                   out + "\" holds the " + std::to_string(c.records) + " frame" +
                                   (c.records == 1 ? "" : "s") + " there are\n");
        EXPECT_NE(from.out.find(", but NUMFRAMES says 4"), std::string::npos) << from.out;
        // probe shows the track, and says the file is cut short.
        RunResult probe = quendra({"probe", "--json", file});
        EXPECT_EQ(probe.status, 1);
        const nlohmann::json report = nlohmann::json::parse(probe.out);
        EXPECT_EQ(report["tracks"].size(), 1u);
        EXPECT_EQ(report["problem"].get<std::string>().rfind(
                          "the file is cut short: it ends after " + std::to_string(c.records), 0),
                  0u)
                << probe.out;
        // In CSV, the problem cell of its row, quoted for its comma.
        RunResult csv = quendra({"probe", "--format", "csv", file});
        EXPECT_EQ(csv.status, 1);
        EXPECT_NE(csv.out.find(",\"the file is cut short: it ends after " +
                               std::to_string(c.records) + " frame record"),
                  std::string::npos)
                << csv.out;
    }
}

// "-" is standard output: a file it is redirected to, or a pipe, which gets the file once it is
// whole (the frame count goes into the header at the end). No file named "-" is made.
TEST_F(RcvTest, ADashIsStandardOutput) {
    ASSERT_EQ(quendra_test::makeWmv3(path("in.asf"), {"asf", "05138987", "176", "144", "12"}), "");
    ASSERT_EQ(quendra({"rcv", path("in.asf"), path("named.rcv")}).status, 0);
    const std::string named = readFile(path("named.rcv"));
    RunOptions inDir;
    inDir.workingDirectory = mDir.path();

    RunResult piped = quendra({"rcv", "--quiet", path("in.asf"), "-"}, inDir);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, named) << "the pipe gets the whole file";
    RunOptions redirected = inDir;
    redirected.stdoutPath = path("redirected.rcv");
    std::ofstream(redirected.stdoutPath) << "";  // as `>` makes it
    RunResult toFile = quendra({"rcv", path("in.asf"), "-"}, redirected);
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(readFile(path("redirected.rcv")), named);
    // Where standard output stands past bytes written before (`{ printf ...; quendra rcv ... -;
    // } > f`), the file follows them, its header included.
    RunOptions after = inDir;
    after.stdoutPath = path("after.rcv");
    std::ofstream(after.stdoutPath) << "before";
    after.beforeExec = [] { return lseek(1, 0, SEEK_END) == 6; };
    RunResult following = quendra({"rcv", path("in.asf"), "-"}, after);
    EXPECT_EQ(following.status, 0) << following.err;
    EXPECT_TRUE(readFile(path("after.rcv")) == "before" + named);

    RunResult header = quendra({"vc1", "--from", path("named.rcv"), "--output", "-"}, inDir);
    EXPECT_EQ(header.status, 0) << header.err;
    EXPECT_EQ(header.out, named.substr(0, 24) + std::string(12, '\0'))
            << "the 36 bytes alone, without the listing";
    EXPECT_FALSE(fs::exists(path("-")));

    // A terminal would show the bytes as garbage, and may act on them: refused, as usage.
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) is not installed";
    for (const std::string& command :
         {std::string(QUENDRA_TOOL) + " rcv " + path("in.asf") + " -",
          std::string(QUENDRA_TOOL) + " vc1 --from " + path("named.rcv") + " --output -"}) {
        SCOPED_TRACE(command);
        RunResult terminal = quendra_test::runProgram(
                {"/usr/bin/script", "-q", "-e", "-c", command, "/dev/null"});
        EXPECT_EQ(terminal.status, quendra_test::kUsage);
        EXPECT_NE(terminal.out.find("cannot write standard output: it is a terminal"),
                  std::string::npos)
                << terminal.out;
        EXPECT_EQ(terminal.out.find('\xC5'), std::string::npos) << "no header on the terminal";
    }
}

// rcv's own file, read back by rcv, keeps its frames' times: a file written under the library's
// header (FRAMERATE 0) is not counted at one frame a second.
TEST_F(RcvTest, AnRcvFileCopiedAgainKeepsItsTimes) {
    ASSERT_EQ(quendra_test::makeWmv3(path("in.asf"),
                                     {"asf", "05138987", "176", "144", "50", "fps=25"}),
              "");
    ASSERT_EQ(quendra({"rcv", "--library-header", path("in.asf"), path("a.rcv")}).status, 0);
    ASSERT_EQ(quendra({"rcv", path("a.rcv"), path("b.rcv")}).status, 0);
    const std::vector<Frame> first = frameLayer(readFile(path("a.rcv")));
    const std::vector<Frame> again = frameLayer(readFile(path("b.rcv")));
    ASSERT_EQ(first.size(), 50u);
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(again[i].time, first[i].time) << i;
    EXPECT_EQ(again.back().time, 1960u);
}

// A track's times count from the file's start, whatever the other tracks' headers say: the same
// Matroska file, starting at 5 s, once with a second track whose width is stored as 0 (which
// sends the reader into the stream to find it).
TEST_F(RcvTest, TimesCountFromTheFilesStartWhateverTheOtherTracks) {
    ASSERT_EQ(quendra_test::makeWmv3(path("wmv3.mkv"),
                                     {"matroska", "05138987", "176", "144", "10", "fps=25"}),
              "");
    RunResult mux = quendra_test::runProgram({QUENDRA_FFMPEG,
                                              "-nostdin",
                                              "-loglevel",
                                              "error",
                                              "-y",
                                              "-i",
                                              path("wmv3.mkv"),
                                              "-f",
                                              "lavfi",
                                              "-i",
                                              "testsrc=size=96x48:rate=25",
                                              "-map",
                                              "0:v",
                                              "-map",
                                              "1:v",
                                              "-c:0",
                                              "copy",
                                              "-c:1",
                                              "mpeg4",
                                              "-t",
                                              "0.4",
                                              "-output_ts_offset",
                                              "5",
                                              path("two.mkv")});
    ASSERT_EQ(mux.status, 0) << mux.err;
    // The second track's PixelWidth (EBML 0xB0, one byte, 96) stored as 0 instead.
    std::string bytes = readFile(path("two.mkv"));
    const size_t at = bytes.find(std::string("\xB0\x81\x60", 3));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 2] = '\0';
    std::ofstream(path("zero.mkv"), std::ios::binary) << bytes;

    // FFmpeg 7's Matroska reader refuses a track stored with no width as it reads the header,
    // where 5.1's looks for it in the stream: the file is read as this system's ffprobe reads it.
    const RunResult theirs = quendra_test::runProgram(
            {QUENDRA_FFPROBE, "-v", "error", "-show_entries", "stream=width", path("zero.mkv")});
    std::vector<std::vector<Frame>> layers;
    for (const char* name : {"two.mkv", "zero.mkv"}) {
        SCOPED_TRACE(name);
        const std::string out = path(std::string(name) + ".rcv");
        RunResult run = quendra({"rcv", path(name), out});
        if (std::string(name) == "zero.mkv" && theirs.status != 0) {
            EXPECT_EQ(run.status, 3) << "ffprobe cannot read it either";
            EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.err;
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err;
        layers.push_back(frameLayer(readFile(out)));
    }
    ASSERT_EQ(layers[0].size(), 10u);
    for (size_t i = 0; i < layers[0].size(); ++i) {
        EXPECT_EQ(layers[0][i].time, 40 * i) << "from the file's start, not from 5 s";
        if (layers.size() > 1) {
            EXPECT_EQ(layers[0][i].time, layers[1][i].time) << i;
        }
    }
}

// Matroska gives a block before 0 of a track in VFW form no time: each such frame still gets
// its own, from the next frame's time less its duration, so that the time words run on, and
// every frame is kept. The words match FFmpeg's stream copy where its own times are plain (an
// audio track that starts before the video).
TEST_F(RcvTest, TimesBeforeZeroAreTheFilesOwn) {
    ASSERT_EQ(quendra_test::makeWmv3(path("base.mkv"), {"matroska", "05138987", "176", "144", "60",
                                                        "fps=15", "audio=1"}),
              "");
    auto ffmpeg = [](std::vector<std::string> args) {
        std::vector<std::string> words = {QUENDRA_FFMPEG, "-nostdin", "-loglevel", "error", "-y"};
        words.insert(words.end(), args.begin(), args.end());
        return quendra_test::runProgram(words);
    };
    // Every track half a second earlier; then the audio alone 0.3 s earlier.
    ASSERT_EQ(ffmpeg({"-i", path("base.mkv"), "-map", "0", "-c", "copy", "-output_ts_offset",
                      "-0.5", "-avoid_negative_ts", "disabled", path("early.mkv")})
                      .status,
              0);
    ASSERT_EQ(ffmpeg({"-i", path("base.mkv"), "-itsoffset", "-0.3", "-i", path("base.mkv"), "-map",
                      "0:v", "-map", "1:a", "-c", "copy", "-avoid_negative_ts", "disabled",
                      path("audio-early.mkv")})
                      .status,
              0);
    for (const char* name : {"early.mkv", "audio-early.mkv"}) {
        SCOPED_TRACE(name);
        const std::string out = path(std::string(name) + ".rcv");
        RunResult run = quendra({"rcv", path(name), out});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<Frame> frames = frameLayer(readFile(out));
        ASSERT_EQ(frames.size(), 60u) << "every frame kept";
        for (size_t i = 1; i < frames.size(); ++i) {
            // 15 frames a second, in Matroska's milliseconds.
            const uint32_t step = frames[i].time - frames[i - 1].time;
            EXPECT_TRUE(step == 66 || step == 67) << "frame " << i << ": " << step;
        }
        // FFmpeg's stream copy of the video, its decode times as framecrc lists them.
        RunResult copy =
                ffmpeg({"-i", path(name), "-map", "0:v", "-c", "copy", "-f", "framecrc", "-"});
        ASSERT_EQ(copy.status, 0) << copy.err;
        std::vector<uint32_t> theirs;
        for (const std::string& line : quendra_test::splitLines(copy.out)) {
            if (line.empty() || line[0] == '#') continue;
            theirs.push_back(static_cast<uint32_t>(std::stoul(line.substr(line.find(',') + 1))));
        }
        ASSERT_EQ(theirs.size(), frames.size());
        if (std::string(name) == "audio-early.mkv") {
            for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].time, theirs[i]) << i;
        } else {
            EXPECT_EQ(frames[0].time, 0u) << "the first frame starts the file";
        }
    }
}

// What is not an RCV file is named as such, with status 2.
TEST_F(RcvTest, Vc1FromRefusesWhatIsNotAnRcvFile) {
    ASSERT_EQ(quendra_test::makeWmv3(path("in.asf"), {"asf", "05138987", "176", "144", "3"}), "");
    ASSERT_EQ(quendra({"rcv", path("in.asf"), path("good.rcv")}).status, 0);
    const std::string good = readFile(path("good.rcv"));
    auto variant = [&](const std::string& name, std::string bytes) {
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    };
    std::string badStructB = good;
    badStructB[20] = 11;
    std::string hugeStructC = good;
    hugeStructC.replace(4, 4, "\xff\xff\xff\x7f", 4);
    struct Case {
        std::string file;
        const char* says;
    };
    const Case cases[] = {
            {path("in.asf"), "not an RCV file (byte 3 is"},
            {variant("short.rcv", good.substr(0, 6)), "shorter than a sequence-layer header"},
            {variant("structb.rcv", badStructB), "STRUCT_B's size word is 11"},
            {variant("huge.rcv", hugeStructC), "more than a sequence-layer header holds"},
            {variant("empty.rcv", ""), "shorter than"},
            {path("missing.rcv"), "No such file or directory"},
            {mDir.path(), "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // --quiet keeps the verdict to the status, but a refusal still says why.
        for (bool quiet : {false, true}) {
            RunResult run = quiet ? quendra({"vc1", "--from", c.file, "--quiet"})
                                  : quendra({"vc1", "--from", c.file});
            EXPECT_EQ(run.status, quendra_test::kDamaged);
            EXPECT_EQ(run.out, "");
            ASSERT_EQ(quendra_test::splitLines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        }
    }
    // --from stands in place of the typed values.
    RunResult both = quendra({"vc1", "--from", path("good.rcv"), "--width", "10"});
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("excludes"), std::string::npos) << both.err;
}

// vc1 --from gives up on a file that takes longer than --timeout, as probe and rcv do, with
// status 1: a FIFO whose writer never writes (the header never comes), and one that stops
// halfway through the frame records.
TEST_F(RcvTest, Vc1FromGivesUpAtItsTimeout) {
    ASSERT_EQ(quendra_test::makeWmv3(path("in.asf"), {"asf", "05138987", "176", "144", "40"}), "");
    ASSERT_EQ(quendra({"rcv", path("in.asf"), path("good.rcv")}).status, 0);
    const std::string silent = path("silent.fifo");
    ASSERT_EQ(mkfifo(silent.c_str(), 0600), 0);
    const int holder = ::open(silent.c_str(), O_RDWR | O_CLOEXEC);  // a writer that never writes
    ASSERT_GE(holder, 0);
    HalfFedFifo half(path("half.fifo"), readFile(path("good.rcv")));
    ASSERT_TRUE(half.made());
    RunOptions options;
    options.killAfterSeconds = 60;
    for (const std::string& fifo : {silent, path("half.fifo")}) {
        SCOPED_TRACE(fifo);
        RunResult run = quendra({"vc1", "--from", fifo, "--timeout", "0.5"}, options);
        ASSERT_FALSE(run.killed);
        EXPECT_EQ(run.status, quendra_test::kNotDone);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "quendra: vc1: cannot read --from \"" + fifo + "\": gave up after 0.5 s\n");
    }
    half.finish(false);
    close(holder);
    // A file that is there in time is read as ever; --timeout reads a file and needs one.
    EXPECT_EQ(quendra({"vc1", "--from", path("good.rcv"), "--timeout", "10", "-q"}).status, 0);
    RunResult typed = quendra(
            {"vc1", "--struct-c", "05138987", "--width", "1", "--height", "1", "--timeout", "1"});
    EXPECT_EQ(typed.status, quendra_test::kUsage);
    EXPECT_NE(typed.err.find("--timeout requires --from"), std::string::npos) << typed.err;
}

// The files of a folder, by name.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// rcv --output-dir: every WMV3 track of every input, each the file rcv --track writes of it,
// named by its input and index; an input with none is said, and the rest are written.
TEST_F(RcvTest, IntoAFolderEachWmv3TrackOfEachInputIsAFileOfItsOwn) {
    ASSERT_EQ(quendra_test::makeWmv3(path("a.asf"),
                                     {"asf", "05138987", "176", "144", "12", "audio=1"}),
              "");
    ASSERT_EQ(quendra_test::makeWmv3(path("b.avi"), {"avi", "4FF91A11", "352", "288", "8"}), "");
    // Two WMV3 tracks in one file, in Matroska's VFW form.
    RunResult mux = quendra_test::runProgram(
            {QUENDRA_FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i", path("a.asf"), "-i",
             path("b.avi"), "-map", "0:v", "-map", "1:v", "-c", "copy", path("two.mkv")});
    ASSERT_EQ(mux.status, 0) << mux.err;
    ASSERT_EQ(quendra({"rcv", path("b.avi"), path("c.rcv")}).status, 0);
    ASSERT_EQ(quendra_test::ffmpeg({"-f", "lavfi", "-i", "sine"}, {}, path("none.wav")), "");
    fs::create_directory(path("out"));

    RunResult run = quendra({"rcv", "--quiet", "-o", path("out"), path("a.asf"), path("b.avi"),
                             path("none.wav"), path("two.mkv"), path("c.rcv")});
    EXPECT_EQ(run.status, quendra_test::kNotTaken) << "the status of the input that failed";
    EXPECT_EQ(run.err, "quendra: rcv: cannot convert \"" + path("none.wav") +
                               "\": it has no WMV3 track (expected a WMV3 video track)\n");
    struct Written {
        const char* name;
        const char* input;
        const char* track;
    };
    const Written written[] = {{"a.1.rcv", "a.asf", "1"},
                               {"b.0.rcv", "b.avi", "0"},
                               {"c.0.rcv", "c.rcv", "0"},
                               {"two.0.rcv", "two.mkv", "0"},
                               {"two.1.rcv", "two.mkv", "1"}};
    std::vector<std::string> expected;
    for (const Written& w : written) expected.push_back(w.name);
    ASSERT_EQ(namesIn(path("out")), expected) << "no other file, and no scratch file";
    for (const Written& w : written) {
        SCOPED_TRACE(w.name);
        const std::string alone = path(std::string(w.name) + ".alone");
        ASSERT_EQ(quendra({"rcv", "--track", w.track, path(w.input), alone}).status, 0);
        EXPECT_EQ(readFile(path("out/") + w.name), readFile(alone))
                << "the file rcv --track writes of it";
    }
    EXPECT_EQ(readFile(path("out/two.0.rcv")), readFile(path("out/a.1.rcv")));
    EXPECT_EQ(readFile(path("out/two.1.rcv")), readFile(path("out/b.0.rcv")));

    // --track picks that track of each input; one where it is not WMV3 is said.
    fs::create_directory(path("ones"));
    RunResult ones = quendra({"rcv", "-q", "--track", "1", "--output-dir", path("ones"),
                              path("a.asf"), path("b.avi"), path("two.mkv")});
    EXPECT_EQ(ones.status, quendra_test::kNotTaken);
    EXPECT_NE(ones.err.find("\"" + path("b.avi") + "\": it has no track 1"), std::string::npos)
            << ones.err;
    EXPECT_EQ(namesIn(path("ones")), (std::vector<std::string>{"a.1.rcv", "two.1.rcv"}));
    EXPECT_EQ(quendra({"rcv", "-q", "-o", path("ones"), path("a.asf")}).status, 0)
            << "a file of that name is replaced, as rcv replaces one";
}

// What rcv --output-dir can refuse before it writes, it refuses before anything is written: a
// folder that is not there, two tracks that would take one name; a FIFO, which would be read
// twice, is said and the rest written.
TEST_F(RcvTest, IntoAFolderWhatCanBeRefusedIsRefusedFirst) {
    ASSERT_EQ(quendra_test::makeWmv3(path("a.asf"), {"asf", "05138987", "176", "144", "6"}), "");
    fs::create_directories(path("x"));
    fs::create_directories(path("y"));
    fs::copy_file(path("a.asf"), path("x/a.asf"));
    fs::copy_file(path("a.asf"), path("y/a.asf"));
    fs::create_directory(path("out"));
    const std::string fifo = path("held.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int holder = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // a writer that never writes
    ASSERT_GE(holder, 0);
    RunOptions options;
    options.killAfterSeconds = 60;

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
            {"no such folder",
             {"-o", path("missing"), "--track", "0", fifo},
             quendra_test::kUsage,
             "cannot write into \"" + path("missing") + "\": No such file or directory"},
            {"two inputs of one name",
             {"-o", path("out"), path("x/a.asf"), path("y/a.asf")},
             quendra_test::kUsage,
             "would both be written to \"" + path("out/a.0.rcv") + "\""},
            {"INPUT alone", {path("a.asf")}, quendra_test::kUsage, "expected INPUT OUTPUT"},
            {"three paths",
             {path("a.asf"), "b", "c"},
             quendra_test::kUsage,
             "expected INPUT OUTPUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"rcv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = quendra(args, options);
        ASSERT_FALSE(run.killed) << "the input was read first";
        EXPECT_EQ(run.status, c.status);
        ASSERT_EQ(quendra_test::splitLines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(namesIn(path("out")).empty());
    }
    RunResult stream = quendra({"rcv", "-q", "-o", path("out"), fifo, path("a.asf")}, options);
    close(holder);
    ASSERT_FALSE(stream.killed) << "the FIFO was read for its tracks";
    EXPECT_EQ(stream.status, quendra_test::kNotTaken);
    EXPECT_NE(stream.err.find("it is not a regular file"), std::string::npos) << stream.err;
    EXPECT_EQ(namesIn(path("out")), std::vector<std::string>{"a.0.rcv"});
}

// A signal that ends rcv --output-dir ends the file being written as a run of its own would, with
// nothing left behind and its children gone; no file after it is begun.
TEST_F(RcvTest, IntoAFolderASignalEndsTheFileBeingWrittenAndTheRun) {
    ASSERT_EQ(quendra_test::makeWmv3(path("a.asf"),
                                     {"asf", "05138987", "176", "144", "200", "size=3000"}),
              "");
    const std::string fifo = path("input.fifo");
    HalfFedFifo feed(fifo, readFile(path("a.asf")));
    ASSERT_TRUE(feed.made());
    fs::create_directory(path("out"));
    int child = 0;
    RunOptions options;
    options.noCoreDump = true;
    options.killAfterSeconds = 60;
    options.whileRunning = [&](int pid) {
        // A child of the front end's, its parser or its writer: the first file is begun.
        const std::string children =
                "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
        for (int i = 0; i < 2000 && child == 0; ++i) {
            std::ifstream in(children);
            if (!(in >> child)) child = 0;
            usleep(10000);
        }
        usleep(300000);
        kill(pid, SIGTERM);
        usleep(100000);
        feed.finish(true);
    };
    RunResult run =
            quendra({"rcv", "-q", "--track", "0", "-o", path("out"), fifo, path("a.asf")}, options);
    ASSERT_FALSE(run.killed);
    ASSERT_NE(child, 0) << "the first file was never begun";
    EXPECT_EQ(run.signal, SIGTERM) << run.err;
    EXPECT_TRUE(namesIn(path("out")).empty()) << "neither file, nor a scratch file";
    // Gone, or dead and not yet waited for: it dies with the front end.
    auto alive = [&] {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        return stat >> pid >> name >> state && state != "Z";
    };
    for (int i = 0; i < 100 && alive(); ++i) usleep(10000);
    EXPECT_FALSE(alive()) << "a child outlived the run";
}

// Whatever rcv can refuse about OUTPUT, it refuses before it reads INPUT. The input here is a FIFO
// that is held open but never written: a run that read from it would wait there until the
// watchdog kills it.
class RcvRefusalTest : public RcvTest {
  protected:
    struct Case {
        const char* name;
        std::string output;
        const char* says;
        bool asNobody;
        bool appendedStdout = false;  // standard output a file opened to append (`>>`)
    };

    void expectRefusedBeforeInput(const std::vector<Case>& cases) {
        const std::string input = path("input.fifo");
        ASSERT_EQ(mkfifo(input.c_str(), 0666), 0);
        chmod(input.c_str(), 0666);
        const int holder = ::open(input.c_str(), O_RDWR | O_CLOEXEC);  // a writer that never writes
        ASSERT_GE(holder, 0);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            RunOptions options = c.asNobody ? quendra_test::unprivileged() : RunOptions();
            options.killAfterSeconds = 60;
            if (c.appendedStdout) {
                options.stdoutPath = path("appended.rcv");
                options.beforeExec = [] { return fcntl(1, F_SETFL, O_APPEND) == 0; };
            }
            RunResult run = quendra({"rcv", input, c.output}, options);
            ASSERT_FALSE(run.killed) << "rcv read its input before refusing its output";
            EXPECT_EQ(run.status, 2);
            std::vector<std::string> err = quendra_test::splitLines(run.err);
            ASSERT_EQ(err.size(), 1u) << run.err;
            EXPECT_NE(err[0].find(c.says), std::string::npos) << err[0];
            EXPECT_NE(err[0].find("\"" + c.output + "\""), std::string::npos) << err[0];
        }
        close(holder);
        for (const std::string& name : files()) {
            EXPECT_NE(name.rfind(".quendra-tmp-", 0), 0u) << name;
        }
    }
};

TEST_F(RcvRefusalTest, RefusesItsOutputBeforeReadingItsInput) {
    ASSERT_EQ(mkfifo(path("output.fifo").c_str(), 0666), 0);
    std::ofstream(path("appended.rcv")) << "old";
    expectRefusedBeforeInput({
            {"an empty name", "", "the name is empty", false},
            {"a FIFO, which cannot take the count at the end", path("output.fifo"), "is a FIFO",
             false},
            {"standard output opened to append, by its name", "/dev/stdout", "opened to append",
             false, true},
    });
    EXPECT_EQ(readFile(path("appended.rcv")), "old");
}

// The kernel's rules for sticky folders anyone may write, set for the test and put back after.
TEST_F(RcvRefusalTest, RefusesWhatTheKernelsStickyRulesRefuseBeforeReadingItsInput) {
    if (!quendra_test::kernelSettingsAreOurs()) GTEST_SKIP() << quendra_test::kKernelSettingsSkip;
    if (geteuid() != 0) GTEST_SKIP() << "setting fs.protected_* needs root";
    quendra_test::KernelSettingsLock lock;
    quendra_test::SysctlSetting regular("fs/protected_regular");
    quendra_test::SysctlSetting symlinks("fs/protected_symlinks");
    ASSERT_TRUE(regular.set("1"));
    ASSERT_TRUE(symlinks.set("1"));
    fs::create_directory(path("tmp"));
    chmod(path("tmp").c_str(), 01777);
    std::ofstream(path("tmp/theirs.rcv")) << "old";
    chmod(path("tmp/theirs.rcv").c_str(), 0666);
    chown(path("tmp/theirs.rcv").c_str(), 65534, 65534);
    std::ofstream(path("roots.rcv")) << "root's";
    fs::create_symlink(path("roots.rcv"), path("tmp/link.rcv"));
    lchown(path("tmp/link.rcv").c_str(), 65534, 65534);
    expectRefusedBeforeInput({
            {"another user's file in a sticky folder", path("tmp/theirs.rcv"),
             "fs.protected_regular", false},
            {"another user's symlink in a sticky folder", path("tmp/link.rcv"),
             "fs.protected_symlinks", false},
    });
    EXPECT_EQ(readFile(path("tmp/theirs.rcv")), "old");
    EXPECT_EQ(readFile(path("roots.rcv")), "root's");
}

// OUTPUT that is INPUT by another name is refused before anything is written: the input stays
// as it was.
TEST_F(RcvTest, NeverWritesOverItsOwnInput) {
    const std::string input = path("in.asf");
    ASSERT_EQ(quendra_test::makeWmv3(input, {"asf", "05138987", "176", "144", "5"}), "");
    const std::string bytes = readFile(input);
    fs::create_symlink("in.asf", path("link.asf"));
    fs::create_hard_link(input, path("hard.asf"));
    fs::create_directory(path("sub"));
    for (const std::string& output : {input, path("link.asf"), path("hard.asf"),
                                      path("sub/../in.asf"), mDir.path() + "//in.asf"}) {
        SCOPED_TRACE(output);
        RunResult run = quendra({"rcv", input, output});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("is the input file"), std::string::npos) << run.err;
        EXPECT_EQ(quendra_test::splitLines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(readFile(input), bytes) << "the input was written over";
    }
    // Through the symlink as INPUT, the file itself as OUTPUT: the same file too.
    RunResult run = quendra({"rcv", path("link.asf"), input});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(readFile(input), bytes);

    // Through a descriptor open on it, whatever the name: the tool's own (`3<>in.asf`, then
    // /dev/fd/3 or /proc/self/fd/3), its standard output (`1<>in.asf`), or another process's
    // (/proc/PID/fd/N, which opens the file anew). Nothing is truncated before the refusal.
    const int held = open(input.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct Case {
        std::string output;
        bool onStandardOutput;  // else the input is open as the tool's descriptor 3
    };
    const Case cases[] = {
            {"/dev/fd/3", false},
            {"/proc/self/fd/3", false},
            {"/dev/stdout", true},
            {"/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(held), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        RunOptions options;
        if (c.onStandardOutput) {
            options.stdoutPath = input;
        } else {
            options.beforeExec = [&input] {
                const int fd = open(input.c_str(), O_RDWR);
                return fd >= 0 && (fd == 3 || dup2(fd, 3) == 3);
            };
        }
        RunResult through = quendra({"rcv", input, c.output}, options);
        EXPECT_EQ(through.status, 2) << through.err;
        EXPECT_NE(through.err.find("is the input file"), std::string::npos) << through.err;
        EXPECT_TRUE(readFile(input) == bytes) << "the input was written over or truncated";
    }
    close(held);
}

// A file with another name is written in place once the output is whole. That copy is whole or
// not at all: a signal that would end the run waits until it is done, and the run then ends by
// it; a disk too full for the new contents fails before the old ones are touched.
class InPlaceTest : public RcvTest {
  protected:
    void SetUp() override {
        input = path("in.asf");
        ASSERT_EQ(quendra_test::makeWmv3(input,
                                         {"asf", "05138987", "176", "144", "200", "size=3000"}),
                  "");
        ASSERT_EQ(quendra({"rcv", "--quiet", input, path("reference.rcv")}).status, 0);
        reference = readFile(path("reference.rcv"));
    }
    // |target| with old contents and a second name, which makes the tool write it in place.
    void makeLinkedTarget(const std::string& target) {
        std::ofstream(target, std::ios::binary) << oldContents;
        fs::remove(target + ".other-name");
        fs::create_hard_link(target, target + ".other-name");
    }
    std::string input;
    std::string reference;
    const std::string oldContents = std::string(4096, 'o');
};

TEST_F(InPlaceTest, ASignalDuringTheCopyWaitsUntilItIsWhole) {
    if (!std::string(QUENDRA_TOOL_EMULATOR).empty()) GTEST_SKIP() << "no preloading into qemu";
    if (quendra_test::kSanitizer) GTEST_SKIP() << "a sanitizer's runtime must be loaded first";
    const std::string target = path("target.rcv");
    // Also with the tool's other thread (the parser's log) slow to start, as on a busy machine:
    // it must not take the signal instead while it has not yet begun.
    for (const bool slowThreads : {false, true})
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            SCOPED_TRACE(std::string(strsignal(signal)) +
                         (slowThreads ? ", threads slow to start" : ""));
            makeLinkedTarget(target);
            RunOptions options;
            options.noCoreDump = true;
            options.killAfterSeconds = 60;
            options.beforeExec = [signal, slowThreads] {
                return setenv("LD_PRELOAD", QUENDRA_SIGNAL_AT_COPY, 1) == 0 &&
                       setenv("QUENDRA_TEST_SIGNAL", std::to_string(signal).c_str(), 1) == 0 &&
                       (!slowThreads || setenv("QUENDRA_TEST_THREAD_DELAY_MS", "3000", 1) == 0);
            };
            RunResult run = quendra({"rcv", "--quiet", input, target}, options);
            EXPECT_EQ(run.signal, signal) << "the signal, sent as the copy began, ended the run";
            EXPECT_TRUE(readFile(target) == reference)
                    << "the file is " << readFile(target).size() << " bytes, not the whole "
                    << reference.size();
            EXPECT_TRUE(readFile(target + ".other-name") == reference);
        }
}

// A signal the user had blocked when the tool started stays blocked through the copy, which
// holds the user's signals only while it runs: one that comes meanwhile waits for the user, as
// it would have without the tool, and the run ends as it would have.
TEST_F(InPlaceTest, ASignalTheUserBlockedStaysBlocked) {
    if (!std::string(QUENDRA_TOOL_EMULATOR).empty()) GTEST_SKIP() << "no preloading into qemu";
    if (quendra_test::kSanitizer) GTEST_SKIP() << "a sanitizer's runtime must be loaded first";
    const std::string target = path("target.rcv");
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        makeLinkedTarget(target);
        RunOptions options;
        options.noCoreDump = true;
        options.killAfterSeconds = 60;
        options.beforeExec = [signal] {
            sigset_t blocked;
            sigemptyset(&blocked);
            sigaddset(&blocked, signal);
            return sigprocmask(SIG_BLOCK, &blocked, nullptr) == 0 &&
                   setenv("LD_PRELOAD", QUENDRA_SIGNAL_AT_COPY, 1) == 0 &&
                   setenv("QUENDRA_TEST_SIGNAL", std::to_string(signal).c_str(), 1) == 0;
        };
        RunResult run = quendra({"rcv", "--quiet", input, target}, options);
        EXPECT_EQ(run.signal, 0) << "the blocked signal ended the run";
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(readFile(target) == reference);
    }
}

TEST_F(InPlaceTest, AFullDiskLeavesTheOldContents) {
    if (geteuid() != 0) GTEST_SKIP() << "a tmpfs of its own needs root";
    const std::string disk = path("disk");
    fs::create_directory(disk);
    // A file system of 1 MB in a mount namespace of this test's own: room for the output's
    // scratch file (about 600 KB), not for a second copy of it.
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "no mount namespace here: " << strerror(errno);
    }
    struct Unmount {
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
        std::string path;
    } unmount{disk};
    const std::string target = disk + "/target.rcv";
    makeLinkedTarget(target);
    ASSERT_GT(reference.size(), 500u << 10);
    RunResult run = quendra({"rcv", "--quiet", input, target});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("is as it was"), std::string::npos) << run.err;
    EXPECT_EQ(quendra_test::splitLines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(readFile(target) == oldContents)
            << "the old contents were touched: " << readFile(target).size() << " bytes now";
    EXPECT_TRUE(readFile(target + ".other-name") == oldContents);
}

// Whether process |pid| holds a scratch file open in |dir| that has no name: an O_TMPFILE file,
// which /proc shows as "DIR/#INODE (deleted)".
bool holdsAnonymousScratch(int pid, const std::string& dir) {
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        const std::string target = fs::read_symlink(entry.path(), linkError).string();
        if (target.rfind(dir + "/#", 0) == 0 && target.size() > 10 &&
            target.compare(target.size() - 10, 10, " (deleted)") == 0) {
            return true;
        }
    }
    return false;
}

// A child in a mount namespace of its own where /proc shows nothing: without /proc/self/fd an
// O_TMPFILE file cannot be named, and the tool falls back to a named scratch file.
bool hideProc() {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// A run whose input comes in two halves, with signals sent between them. Whatever ends the run
// (SIGKILL included, which no handler sees) leaves nothing in the folder: the scratch file has no
// name until it is whole. A signal the tool's parent ignored (nohup's SIGHUP, a background job's
// SIGINT) stays ignored and the run ends well.
TEST_F(RcvTest, NothingIsLeftBehindWhateverEndsTheRun) {
    const std::string whole = path("whole.asf");
    ASSERT_EQ(quendra_test::makeWmv3(whole, {"asf", "05138987", "176", "144", "200", "size=3000"}),
              "");
    const std::string bytes = readFile(whole);
    ASSERT_EQ(quendra({"rcv", whole, path("reference.rcv")}).status, 0);
    const std::string reference = readFile(path("reference.rcv"));

    struct Case {
        const char* name;
        std::vector<int> ignored;  // when the tool starts
        std::vector<int> sent;     // between the halves
        int endsBy;                // the signal that ends the run, or 0 for a run that ends well
    };
    const Case cases[] = {
            {"nohup: SIGHUP ignored", {SIGHUP}, {SIGHUP}, 0},
            {"background job: SIGINT and SIGQUIT ignored", {SIGINT, SIGQUIT}, {SIGINT, SIGQUIT}, 0},
            {"SIGKILL", {}, {SIGKILL}, SIGKILL},
            {"SIGTERM", {}, {SIGTERM}, SIGTERM},
            {"SIGQUIT", {}, {SIGQUIT}, SIGQUIT},
            {"SIGHUP", {}, {SIGHUP}, SIGHUP},
            {"SIGALRM, as timeout -s ALRM sends it", {}, {SIGALRM}, SIGALRM},
            {"SIGXCPU", {}, {SIGXCPU}, SIGXCPU},
            {"SIGUSR1", {}, {SIGUSR1}, SIGUSR1},
            {"SIGPIPE", {}, {SIGPIPE}, SIGPIPE},
            {"SIGPIPE ignored when the tool started, then sent", {SIGPIPE}, {SIGPIPE}, 0},
            {"SIGINT, with SIGHUP ignored", {SIGHUP}, {SIGHUP, SIGINT}, SIGINT},
    };
    // AddressSanitizer reads its options and its leak check's threads from /proc: a build with it
    // tries the named scratch file in the other builds only.
#if defined(__SANITIZE_ADDRESS__)
    const std::vector<bool> procStates = {false};
#else
    const std::vector<bool> procStates = {false, true};
#endif
    for (bool procHidden : procStates) {
        for (const Case& c : cases) {
            if (procHidden && c.endsBy == SIGKILL) continue;  // no handler sees it: see below
            SCOPED_TRACE(std::string(c.name) + (procHidden ? ", named scratch file" : ""));
            const std::string fifo = path("input.fifo");
            const std::string output = path("out.rcv");
            fs::remove(fifo);
            fs::remove(output);
            const std::vector<std::string> before = files();
            HalfFedFifo feed(fifo, bytes);
            ASSERT_TRUE(feed.made());
            bool sawScratch = false;
            RunOptions options;
            options.ignoredSignals = c.ignored;
            options.noCoreDump = true;
            options.killAfterSeconds = 60;
            if (procHidden) options.beforeExec = hideProc;
            options.whileRunning = [&](int pid) {
                for (int i = 0; i < 2000 && !sawScratch; ++i) {
                    sawScratch = procHidden ? !temporaries().empty()
                                            : holdsAnonymousScratch(pid, mDir.path());
                    if (!sawScratch) usleep(10000);
                }
                usleep(100000);  // past the handlers' setup, which follows the file's creation
                for (int s : c.sent) kill(pid, s);
                usleep(100000);
                feed.finish(true);
            };
            RunResult run = quendra({"rcv", "--quiet", fifo, output}, options);
            if (run.status == 125) GTEST_SKIP() << "no mount namespace here to hide /proc in";

            EXPECT_TRUE(sawScratch) << "the run never reached its scratch file";
            ASSERT_FALSE(run.killed);
            if (c.endsBy == 0) {
                EXPECT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(readFile(output), reference) << "the whole input, converted";
                fs::remove(output);
            } else {
                EXPECT_EQ(run.signal, c.endsBy);
                EXPECT_FALSE(fs::exists(output));
            }
            fs::remove(fifo);
            EXPECT_EQ(files(), before) << "the run left a file behind";
        }
    }
}

// The file's mode and ACL as getfacl prints them, numerically and without the header.
std::string aclOf(const std::string& path) {
    RunResult run = quendra_test::runProgram({"/usr/bin/getfacl", "-cnp", path});
    return run.status == 0 ? run.out : "getfacl failed: " + run.err;
}

// Where an O_TMPFILE file cannot be named (no /proc), the scratch file has a name in the output's
// folder while it is written: it is private from its first moment, and the finished file gets
// the mode a redirect would have given it (0666 less the umask, or the folder's default ACL as
// the kernel applies it) only as it takes its name.
TEST_F(RcvTest, ANamedScratchFileIsPrivateFromTheStart) {
    if (quendra_test::kSanitizer) GTEST_SKIP() << "a sanitizer's runtime reads /proc";
    const std::string whole = path("whole.asf");
    ASSERT_EQ(quendra_test::makeWmv3(whole, {"asf", "05138987", "176", "144", "200", "size=3000"}),
              "");
    const std::string bytes = readFile(whole);
    ASSERT_EQ(quendra({"rcv", "--quiet", whole, path("reference.rcv")}).status, 0);
    const std::string reference = readFile(path("reference.rcv"));
    fs::create_directory(path("plain"));
    fs::create_directory(path("shared"));
    const bool acl = access("/usr/bin/setfacl", X_OK) == 0 &&
                     quendra_test::runProgram({"/usr/bin/setfacl", "-d", "-m",
                                               "u::rw,g::rw,o::r,u:65534:rw,m::rw", path("shared")})
                                     .status == 0;
    for (const std::string& folder : {path("plain"), path("shared")}) {
        if (folder == path("shared") && !acl) continue;
        SCOPED_TRACE(folder);
        // A redirect's file there, as the shell makes it under the same umask: 002, under which
        // 0666 less the umask is not 0644, what a fixed mode would give.
        const mode_t previous = umask(002);
        close(open((folder + "/redirected").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        umask(previous);

        const std::string fifo = path("input.fifo");
        fs::remove(fifo);
        HalfFedFifo feed(fifo, bytes);
        ASSERT_TRUE(feed.made());
        mode_t scratchMode = 0;
        RunOptions options;
        options.umask = 002;
        options.killAfterSeconds = 60;
        options.beforeExec = hideProc;
        options.whileRunning = [&](int) {
            for (int i = 0; i < 2000 && scratchMode == 0; ++i) {
                for (const auto& e : fs::directory_iterator(folder)) {
                    struct stat st;
                    if (e.path().filename().string().rfind(".quendra-tmp-", 0) == 0 &&
                        lstat(e.path().c_str(), &st) == 0) {
                        scratchMode = st.st_mode & 07777;
                    }
                }
                if (scratchMode == 0) usleep(1000);
            }
            feed.finish(true);
        };
        const std::string output = folder + "/out.rcv";
        RunResult run = quendra({"rcv", "--quiet", fifo, output}, options);
        if (run.status == 125) GTEST_SKIP() << "no mount namespace here to hide /proc in";
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(scratchMode, 0600u) << "the named scratch file, as first seen";
        EXPECT_EQ(aclOf(output), aclOf(folder + "/redirected"));
        EXPECT_TRUE(readFile(output) == reference) << "the whole input, converted";
    }
}

// The file size limit (ulimit -f) stops the output mid-write: SIGXFSZ from the kernel ends the
// run, or, where SIGXFSZ was ignored when the tool started, the write fails (EFBIG, status 1).
// Either leaves nothing, the named scratch file that stands in where /proc is hidden included.
TEST_F(RcvTest, AFileSizeLimitLeavesNothingBehind) {
    const std::string input = path("in.asf");
    ASSERT_EQ(quendra_test::makeWmv3(input, {"asf", "05138987", "176", "144", "200", "size=3000"}),
              "");
    const std::vector<std::string> before = files();
    // A sanitizer's runtime reads /proc: there only the anonymous scratch file is tried.
    const std::vector<bool> procStates =
            quendra_test::kSanitizer ? std::vector<bool>{false} : std::vector<bool>{false, true};
    for (bool procHidden : procStates) {
        for (bool ignored : {false, true}) {
            SCOPED_TRACE(std::string(ignored ? "SIGXFSZ ignored" : "SIGXFSZ as it comes") +
                         (procHidden ? ", named scratch file" : ""));
            RunOptions options;
            options.noCoreDump = true;
            if (ignored) options.ignoredSignals = {SIGXFSZ};
            options.beforeExec = [procHidden] {
                struct rlimit limit = {64 << 10, 64 << 10};
                return setrlimit(RLIMIT_FSIZE, &limit) == 0 && (!procHidden || hideProc());
            };
            RunResult run = quendra({"rcv", "--quiet", input, path("out.rcv")}, options);
            if (run.status == 125) GTEST_SKIP() << "no mount namespace here to hide /proc in";
            if (ignored) {
                EXPECT_EQ(run.status, 1);
                EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
            } else {
                EXPECT_EQ(run.signal, SIGXFSZ);
            }
            EXPECT_EQ(files(), before) << "the run left a file behind";
        }
    }
}

// What --sync syncs, as strace sees it: the output's bytes before it takes its name, then the
// folder that holds the name; a file written in place (or through standard output), that file.
// Without --sync, nothing.
TEST_F(RcvTest, SyncSyncsTheFileThenItsName) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    if (!std::string(QUENDRA_TOOL_EMULATOR).empty()) GTEST_SKIP() << "no strace under qemu";
    const std::string input = path("in.asf");
    ASSERT_EQ(quendra_test::makeWmv3(input, {"asf", "05138987", "176", "144", "5"}), "");
    const std::string folder = fs::canonical(mDir.path()).string();
    const std::string out = folder + "/out.rcv";
    const std::vector<std::string> vc1 = {"vc1",      "--struct-c", "05138987", "--width", "176",
                                          "--height", "144",        "--sync",   "--output"};
    auto with = [](std::vector<std::string> args, const std::string& last) {
        args.push_back(last);
        return args;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::function<void()> setup;
        const char* calls;  // each fsync by what it syncs, with the calls that name the file
        bool toStdout = false;
    };
    const Case cases[] = {
            {"rcv --sync to a new file",
             {"rcv", "--quiet", "--sync", input, out},
             [] {},
             "fsync:scratch linkat fsync:folder"},
            {"rcv without --sync", {"rcv", "--quiet", input, out}, [] {}, "linkat"},
            {"vc1 --sync over a file", with(vc1, out), [&] { std::ofstream(out) << "old"; },
             "fsync:scratch linkat rename fsync:folder"},
            {"vc1 --sync into a file with another name, in place", with(vc1, out),
             [&] {
                 std::ofstream(out) << "old";
                 fs::create_hard_link(out, out + ".other-name");
             },
             "fsync:target"},
            {"vc1 --sync to standard output, a file", with(vc1, "/dev/stdout"),
             [&] { std::ofstream(out) << ""; }, "fsync:target", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(out);
        fs::remove(out + ".other-name");
        c.setup();
        const std::string log = path("strace.log");
        // LeakSanitizer cannot run under ptrace; in a sanitizer's build the rest of it still
        // checks the run.
        const char* asan = getenv("ASAN_OPTIONS");
        const std::string noLeakCheck =
                "ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
        std::vector<std::string> words = {"/usr/bin/strace",
                                          "-y",
                                          "-qq",
                                          "-o",
                                          log,
                                          "-E",
                                          noLeakCheck,
                                          "-e",
                                          "signal=none",
                                          "-e",
                                          "trace=fsync,fdatasync,linkat,renameat,renameat2",
                                          QUENDRA_TOOL};
        words.insert(words.end(), c.args.begin(), c.args.end());
        RunOptions options;
        if (c.toStdout) options.stdoutPath = out;
        RunResult run = quendra_test::runProgram(words, options);
        ASSERT_EQ(run.status, 0) << run.err;
        std::string calls;
        for (const std::string& line : quendra_test::splitLines(readFile(log))) {
            const std::string call = line.substr(0, line.find('('));
            std::string what = call.rfind("rename", 0) == 0 ? "rename" : call;
            if (call == "fsync" || call == "fdatasync") {
                const size_t open = line.find('<'), close = line.find('>');
                const std::string synced = line.substr(open + 1, close - open - 1);
                what += synced == folder ? ":folder" : synced == out ? ":target" : ":scratch";
            }
            calls += (calls.empty() ? "" : " ") + what;
        }
        EXPECT_EQ(calls, c.calls) << readFile(log);
    }
}

}  // namespace
