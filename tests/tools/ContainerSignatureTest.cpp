// SPDX-License-Identifier: Apache-2.0
// A container known by its first bytes is the one FFmpeg's own probe finds in them: on every file
// the tests make (the probe fixture's, and one of each further container the suite and the
// benchmarks know, made here by this system's ffmpeg), and on made-up starts that a signature
// must leave to the probe.

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ContainerSignature.h"

namespace {

namespace fs = std::filesystem;

// A file shorter than kSignatureBytes gives just the bytes it has: the read stops at the end,
// gcount() says how many arrived, and the vector is cut to that. A file that can't be opened gives
// an empty vector.
std::vector<uint8_t> firstBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(quendra_tool::kSignatureBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// The demuxer FFmpeg's probe chooses for the file, as the tool's reader asks it: the file read
// through an I/O context, under the name "media" and the file's extension.
std::string probedDemuxer(const fs::path& path) {
    AVIOContext* io = nullptr;
    // The texts returned for failure, "cannot open" here and "none" below, are no demuxer's name,
    // so a comparison with a real choice fails and shows which step went wrong.
    if (avio_open(&io, path.c_str(), AVIO_FLAG_READ) < 0) return "cannot open";
    const std::string name = "media" + path.extension().string();
    const AVInputFormat* format = nullptr;
    // The result is a probe score, or negative on error. The two zeros start the probe at the
    // beginning of the file and keep FFmpeg's default limit on how much it reads.
    const int result = av_probe_input_buffer2(io, &format, name.c_str(), nullptr, 0, 0);
    // The context is ours, so it is closed here on success and failure alike. The format belongs
    // to FFmpeg and stays valid afterwards.
    avio_closep(&io);
    return result >= 0 && format != nullptr ? format->name : "none";
}

// Empty means that the signature leaves the file to the probe. Otherwise the short name is looked
// up and FFmpeg's own name for that demuxer returned, as one demuxer may carry several: "mov"
// becomes "mov,mp4,m4a,3gp,3g2,mj2", which is what the probe reports.
std::string chosenDemuxer(const fs::path& path) {
    const std::vector<uint8_t> bytes = firstBytes(path);
    const char* name = quendra_tool::demuxerBySignature(bytes.data(), bytes.size());
    if (name == nullptr) return "";
    const AVInputFormat* format = av_find_input_format(name);
    return format != nullptr ? format->name : std::string("no demuxer named ") + name;
}

// The tests share one temporary folder, made before the first and removed with its contents after
// the last, so file names must differ between tests.
class ContainerSignature : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        av_log_set_level(AV_LOG_QUIET);
        // A writable array, because mkdtemp replaces the X's in place.
        char folder[] = "/tmp/quendra-signature-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        sFolder = folder;
    }
    static void TearDownTestSuite() { fs::remove_all(sFolder); }

    // Input 0 is a test picture and input 1 a tone, so "-map 1" in the arguments gives a file with
    // sound alone. The extension picks the container unless the arguments name one with -f. The
    // shell splits the command at spaces, so a name must hold none.
    static fs::path make(const std::string& name, const std::string& arguments) {
        const fs::path path = sFolder / name;
        const std::string command = std::string(QUENDRA_FFMPEG) +
                                    " -nostdin -loglevel error -y -f lavfi -i "
                                    "testsrc=size=176x144:rate=10 -f lavfi -i "
                                    "sine=sample_rate=22050 -t 1 " +
                                    arguments + " " + path.string();
        // EXPECT rather than ASSERT, since ASSERT needs a function that returns void.
        EXPECT_EQ(system(command.c_str()), 0) << command;
        return path;
    }
    static fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = sFolder / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before anyone reads it.
        std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static fs::path sFolder;
};
fs::path ContainerSignature::sFolder;

TEST_F(ContainerSignature, TheFixturesFilesAreTheProbesChoice) {
    // Files left to the probe are skipped, so without this count a signature that recognised
    // nothing would pass.
    size_t told = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(QUENDRA_PROBE_MEDIA)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().filename().string());
        const std::string chosen = chosenDemuxer(entry.path());
        if (chosen.empty()) continue;
        EXPECT_EQ(chosen, probedDemuxer(entry.path()));
        ++told;
    }
    // AVI, ASF, WAV, MP4 and Matroska are all there, and all told by their signature.
    EXPECT_GE(told, 20u);
}

// A file of each container: told by its signature (and then as the probe tells it), or left to
// the probe.
TEST_F(ContainerSignature, EachContainerIsTheProbesChoiceOrLeftToIt) {
    struct Case {
        const char* name;
        const char* arguments;
        bool told;
    };
    // In disc.m2ts four extra bytes precede each 188-byte packet, so the first sync byte is at
    // offset 4, where broadcast.ts has it at 0.
    const Case cases[] = {
            {"clip.avi", "-c:v mpeg4 -c:a mp2", true},
            {"clip.asf", "-c:v wmv2 -c:a wmav2", true},
            {"clip.wmv", "-c:v wmv2 -c:a wmav2", true},
            {"tone.wav", "-map 1 -c:a pcm_s16le", true},
            {"large.wav", "-map 1 -c:a pcm_s16le -rf64 always", false},  // RF64, not RIFF
            {"clip.mkv", "-c:v mpeg4 -c:a libvorbis", true},
            {"clip.webm", "-c:v libvpx -c:a libopus", true},
            {"clip.mp4", "-c:v libx264 -preset ultrafast -c:a aac", true},
            {"front.mp4", "-c:v libx264 -preset ultrafast -c:a aac -movflags +faststart", true},
            {"clip.mov", "-c:v mpeg4 -c:a aac", true},
            {"tone.m4a", "-map 1 -c:a aac", true},
            {"clip.3gp", "-c:v h263 -s 176x144 -map 0 -map 1 -c:a aac -ac 1 -ar 8000", true},
            {"broadcast.ts", "-c:v libx264 -preset ultrafast -c:a aac", true},
            {"disc.m2ts", "-c:v libx264 -preset ultrafast -c:a aac -f mpegts -mpegts_m2ts_mode 1",
             false},
            {"dvd.mpg", "-c:v mpeg2video -c:a mp2 -f vob", false},
            {"clip.flv", "-c:v flv -c:a libmp3lame", false},
            {"song.mp3", "-map 1 -c:a libmp3lame", false},
            {"song.ogg", "-map 1 -c:a libvorbis", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = make(c.name, c.arguments);
        const std::string chosen = chosenDemuxer(path);
        // Checked both ways: a container that starts or stops being told by its signature fails
        // until its row is changed.
        EXPECT_EQ(!chosen.empty(), c.told) << chosen;
        if (!chosen.empty()) {
            EXPECT_EQ(chosen, probedDemuxer(path));
        }
    }
}

// Starts a signature must not take: another demuxer's, or too little to be sure of.
TEST_F(ContainerSignature, StartsThatLeaveRoomForAnotherDemuxerGoToTheProbe) {
    auto riffWave = [](uint8_t marker) {
        std::vector<uint8_t> bytes(2048, 0);
        const char head[] =
                "RIFF\x24\x08\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00"
                "\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00";
        // The length comes from sizeof, less the closing zero, because the header holds zero bytes
        // itself: strlen would stop after 6 of its 36 bytes.
        std::copy(head, head + sizeof(head) - 1, bytes.begin());
        // The two WAVE cases differ in this byte alone, far behind the header, so it decides
        // between them.
        bytes[256] = marker;
        return bytes;
    };
    // A big-endian size of 24, then four letters each of type and brand, then zeros. Both strings
    // must have at least four characters.
    auto box = [](const char* type, const char* brand) {
        std::vector<uint8_t> bytes = {0, 0, 0, 24};
        bytes.insert(bytes.end(), type, type + 4);
        bytes.insert(bytes.end(), brand, brand + 4);
        bytes.resize(2048, 0);
        return bytes;
    };
    // Sizes are one-byte EBML numbers: the top bit marks the length, the other seven hold the
    // value. "matroska" has 8 letters, giving 0x88, and its body of 3 + 8 = 11 bytes gives 0x8B.
    // "mkvmerge" is as long, so only the letters differ.
    auto ebml = [](const char* docType) {
        std::vector<uint8_t> bytes = {0x1A, 0x45, 0xDF, 0xA3, 0x80};
        std::vector<uint8_t> body = {0x42, 0x82, static_cast<uint8_t>(0x80 | strlen(docType))};
        body.insert(body.end(), docType, docType + strlen(docType));
        // Byte 4 held a placeholder until the body's size was known.
        bytes[4] = static_cast<uint8_t>(0x80 | body.size());
        bytes.insert(bytes.end(), body.begin(), body.end());
        bytes.resize(2048, 0);
        return bytes;
    };
    // Packets of 188 bytes, each opened by the sync byte 0x47 and filled with 0xFF. Nine make 1692
    // bytes and ten 1880, the two sides of the limit tested below.
    auto ts = [](size_t packets) {
        std::vector<uint8_t> bytes(packets * 188, 0xFF);
        for (size_t i = 0; i < packets; ++i) bytes[i * 188] = 0x47;
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool told;
    };
    // The header cut short announces 8 bytes of body and has 2. The empty case passes size 0 with
    // a pointer that may be null.
    const Case cases[] = {
            {"a WAVE header with ACT's marker", riffWave(0x84), false},
            {"the same without it", riffWave(0x00), true},
            {"a JPEG 2000 brand", box("ftyp", "jp2 "), false},
            {"an MP4 brand", box("ftyp", "isom"), true},
            {"an EBML header of another document type", ebml("mkvmerge"), false},
            {"Matroska's", ebml("matroska"), true},
            {"an EBML header cut short", {0x1A, 0x45, 0xDF, 0xA3, 0x88, 0x42, 0x82}, false},
            {"nine TS packets", ts(9), false},
            {"ten", ts(10), true},
            {"nothing", {}, false},
    };
    size_t i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const char* name = quendra_tool::demuxerBySignature(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(name != nullptr, c.told) << (name != nullptr ? name : "");
        if (name == nullptr) continue;
        // Those it takes, FFmpeg's probe takes alike.
        const fs::path path = write("start-" + std::to_string(i++), c.bytes);
        EXPECT_EQ(chosenDemuxer(path), probedDemuxer(path));
    }
}

}  // namespace
