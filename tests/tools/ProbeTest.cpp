// quendra probe on media made here with FFmpeg's encoders and muxers: every track's identifier
// against what the muxer was asked to store, every answer against the library's own.

#include <gtest/gtest.h>
#include <quendra.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "support/CodecId.h"
#include "support/HostRoot.h"
#include "support/KnownMappings.h"
#include "support/Run.h"
#include "tools/Media.h"
#include "tools/Quendra.h"

namespace fs = std::filesystem;
using nlohmann::json;
using quendra_test::CodecId;
using quendra_test::quendra;
using quendra_test::RunOptions;
using quendra_test::RunResult;

namespace {

constexpr uint32_t kNone = 0;  // the container stores no identifier

struct MediaCase {
    const char* name;
    std::vector<std::string> make;  // ffmpeg's arguments after its inputs, or make_wmv3's
    bool wmv3;
    std::vector<uint32_t> ids;  // what the container must store, track by track
};

const std::vector<std::string> kVideo = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=10"};
const std::vector<std::string> kAudio = {"-f", "lavfi", "-i", "sine=sample_rate=22050"};
const std::vector<std::string> kBoth = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=10",
                                        "-f", "lavfi", "-i", "sine=sample_rate=22050"};

const std::vector<MediaCase>& mediaCases() {
    static const std::vector<MediaCase> cases = {
            {"dx50.avi", {"-c:v", "mpeg4", "-vtag", "DX50"}, false, {CodecId("DX50").value}},
            {"xvid.avi", {"-c:v", "mpeg4", "-vtag", "XVID"}, false, {CodecId("XVID").value}},
            {"divx.avi", {"-c:v", "mpeg4", "-vtag", "DIVX"}, false, {CodecId("DIVX").value}},
            {"unknown-tag.avi",
             {"-c:v", "mpeg4", "-vtag", "QQQQ", "-strict", "-1"},
             false,
             {CodecId("QQQQ").value}},
            {"mp43.avi", {"-c:v", "msmpeg4v3"}, false, {CodecId("MP43").value}},
            {"div3.avi", {"-c:v", "msmpeg4v3", "-vtag", "DIV3"}, false, {CodecId("DIV3").value}},
            {"flv1.avi", {"-c:v", "flv"}, false, {CodecId("FLV1").value}},
            {"mjpg.avi", {"-c:v", "mjpeg"}, false, {CodecId("MJPG").value}},
            {"vp8.avi", {"-c:v", "libvpx"}, false, {CodecId("VP80").value}},
            {"wmv1.asf", {"-c:v", "wmv1", "-c:a", "wmav1"}, false, {CodecId("WMV1").value, 0x0160}},
            {"wmv2.asf", {"-c:v", "wmv2", "-c:a", "wmav2"}, false, {CodecId("WMV2").value, 0x0161}},
            {"pcm.wav", {"-c:a", "pcm_s16le"}, false, {0x0001}},
            {"float.wav", {"-c:a", "pcm_f32le"}, false, {0x0003}},
            {"alaw.wav", {"-c:a", "pcm_alaw"}, false, {0x0006}},
            {"ms-adpcm.wav", {"-c:a", "adpcm_ms"}, false, {0x0002}},
            {"ima-adpcm.wav", {"-c:a", "adpcm_ima_wav"}, false, {0x0011}},
            {"mp2.wav", {"-c:a", "mp2"}, false, {0x0050}},
            {"mp3.wav", {"-c:a", "libmp3lame"}, false, {0x0055}},
            {"ac3.wav", {"-c:a", "ac3"}, false, {0x2000}},
            {"h264.mp4",
             {"-c:v", "libx264", "-c:a", "aac"},
             false,
             {CodecId("avc1").value, CodecId("mp4a").value}},
            {"native.mkv", {"-c:v", "mpeg4", "-c:a", "libvorbis"}, false, {kNone, kNone}},
            {"vfw.mkv",
             {"-c:v", "wmv2", "-c:a", "adpcm_ms"},
             false,
             {CodecId("WMV2").value, 0x0002}},
            {"wmv3.asf",
             {"asf", "4FF91A11", "352", "288", "10", "audio=1"},
             true,
             {0x0161, CodecId("WMV3").value}},
            {"wmv3.avi", {"avi", "05138987", "176", "144", "10"}, true, {CodecId("WMV3").value}},
            {"wmv3.mkv",
             {"matroska", "4EAD2A41", "640", "480", "10", "tag=wmv3"},
             true,
             {CodecId("wmv3").value}},
    };
    return cases;
}

// Which inputs each case feeds ffmpeg: audio-only containers get the sine alone.
const std::vector<std::string>& inputsFor(const MediaCase& c) {
    std::string name = c.name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) return kAudio;
    bool audio = std::any_of(c.make.begin(), c.make.end(),
                             [](const std::string& w) { return w == "-c:a"; });
    return audio ? kBoth : kVideo;
}

// The media of the table, made once for the whole suite.
class ProbeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sDir = new quendra_test::HostRoot();
        for (const MediaCase& c : mediaCases()) {
            std::string out = sDir->path() + "/media/" + c.name;
            fs::create_directories(sDir->path() + "/media");
            std::string error = c.wmv3 ? quendra_test::makeWmv3(out, c.make)
                                       : quendra_test::ffmpeg(inputsFor(c), c.make, out);
            ASSERT_EQ(error, "") << c.name;
        }
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }

    static std::string media() { return sDir->path() + "/media"; }
    static quendra_test::HostRoot* sDir;
};

quendra_test::HostRoot* ProbeTest::sDir = nullptr;

std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> objects;
    for (const std::string& line : quendra_test::splitLines(text))
        objects.push_back(json::parse(line));
    return objects;
}

bool isDivXCode(uint32_t id) {
    for (const char* code : {"DIVX", "divx", "DX50", "dx50", "DIV3", "div3"}) {
        char packed[5] = {code[0], code[1], code[2], code[3], '\0'};
        if (CodecId(packed).value == id) return true;
    }
    return false;
}

std::optional<std::string> printable(uint32_t id) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>(id >> (8 * i));
        if (c < 0x20 || c > 0x7E) return std::nullopt;
        text += c;
    }
    return text;
}

TEST_F(ProbeTest, EveryTrackShowsItsStoredIdentifierAndTheLibrarysAnswer) {
    // The marker present, so DivX answers come from the library's decision, not its absence.
    sDir->setFile("system/lib/libvelkit.so", true);
    RunResult run = quendra({"probe", "--json", "--jobs", "4", media()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "neither FFmpeg's log nor the library's lines without --verbose";
    std::vector<json> files = jsonLines(run.out);

    std::vector<MediaCase> cases = mediaCases();
    std::sort(cases.begin(), cases.end(),
              [](const MediaCase& a, const MediaCase& b) { return std::string(a.name) < b.name; });
    ASSERT_EQ(files.size(), cases.size()) << "one object per file";
    const std::set<uint32_t> known = quendra_test::knownIds();
    for (size_t f = 0; f < cases.size(); ++f) {
        const MediaCase& c = cases[f];
        const json& file = files[f];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file["path"], media() + "/" + c.name) << "files in path order";
        ASSERT_TRUE(file.contains("tracks")) << file.dump();
        ASSERT_EQ(file["tracks"].size(), c.ids.size()) << file.dump();
        for (size_t t = 0; t < c.ids.size(); ++t) {
            const json& track = file["tracks"][t];
            const uint32_t id = c.ids[t];
            SCOPED_TRACE(track.dump());
            EXPECT_EQ(track["index"], t);
            if (id == kNone) {
                EXPECT_TRUE(track["codec_id"].is_null());
                EXPECT_TRUE(track["fourcc"].is_null());
                EXPECT_TRUE(track["mime"].is_null());
                EXPECT_EQ(track["miss"], false) << "the library is not asked about no identifier";
                continue;
            }
            EXPECT_EQ(track["codec_id"], id);
            std::optional<std::string> code = printable(id);
            EXPECT_EQ(track["fourcc"], code ? json(*code) : json(nullptr));
            EXPECT_EQ(track["mime"], android::FourCC2MIME(id));
            EXPECT_EQ(track["miss"], known.count(id) == 0);
            EXPECT_EQ(track.contains("divx_supported"), isDivXCode(id));
            if (isDivXCode(id)) {
                EXPECT_EQ(track["divx_supported"], android::isDivXSupported(id));
            }
            if (track["kind"] == "video") {
                EXPECT_GT(track["width"].get<int>(), 0);
                EXPECT_GT(track["height"].get<int>(), 0);
            } else {
                EXPECT_FALSE(track.contains("width"));
            }
        }
    }

    // The WMV3 tracks' STRUCT_C and size, as the muxer was given them, through dec_slm.
    struct Wmv3 {
        const char* name;
        size_t track;
        const char* structC;
        int width, height;
    };
    for (const Wmv3& w :
         {Wmv3{"wmv3.asf", 1, "4FF91A11", 352, 288}, Wmv3{"wmv3.avi", 0, "05138987", 176, 144},
          Wmv3{"wmv3.mkv", 0, "4EAD2A41", 640, 480}}) {
        SCOPED_TRACE(w.name);
        auto it = std::find_if(files.begin(), files.end(),
                               [&](const json& f) { return f["path"] == media() + "/" + w.name; });
        ASSERT_NE(it, files.end());
        const json& track = (*it)["tracks"][w.track];
        EXPECT_EQ(track["struct_c"], w.structC);
        EXPECT_EQ(track["width"], w.width);
        EXPECT_EQ(track["height"], w.height);
    }
}

TEST_F(ProbeTest, TextReportHasABlockPerFileAndASummary) {
    RunResult run = quendra({"probe", media() + "/divx.avi", media() + "/unknown-tag.avi",
                             media() + "/native.mkv"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = quendra_test::splitLines(run.out);
    ASSERT_EQ(lines.size(), 9u) << run.out;
    EXPECT_EQ(lines[0], media() + "/divx.avi  (avi)");
    EXPECT_NE(lines[1].find("0x58564944  \"DIVX\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("  divx "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("176x144"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], media() + "/unknown-tag.avi  (avi)");
    EXPECT_NE(lines[3].find(std::string(android::FourCC2MIME(0)) + "  miss"), std::string::npos)
            << lines[3];
    EXPECT_EQ(lines[4], media() + "/native.mkv  (matroska,webm)");
    EXPECT_NE(lines[5].find(" none "), std::string::npos) << lines[5];
    EXPECT_EQ(lines[7], "");
    const bool divx = android::isDivXSupported(CodecId("DIVX").value);
    EXPECT_EQ(lines[8], std::string("3 files, 4 tracks, 1 misses, DivX ") + (divx ? "1" : "0") +
                                " supported and " + (divx ? "0" : "1") + " not, 0 files failed");
}

TEST_F(ProbeTest, OutputStaysInPathOrderWhateverTheNumberOfThreads) {
    RunResult one = quendra({"probe", "--json", "--jobs", "1", media()});
    RunResult many = quendra({"probe", "--json", "--jobs", "16", media()});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(many.out, one.out);
}

TEST_F(ProbeTest, VerboseShowsTheLibrarysLinesOnStderr) {
    RunResult run = quendra({"probe", "--verbose", media() + "/unknown-tag.avi"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("QuendraLib"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("should not be here."), std::string::npos) << run.err;
}

TEST_F(ProbeTest, BadFilesAreReportedAndTheOthersStillProbed) {
    const std::string bad = sDir->path() + "/bad";
    fs::create_directories(bad + "/sub");
    std::ofstream(bad + "/notes.txt") << "not media at all\n";
    std::ofstream(bad + "/empty.avi");
    {
        // The first few hundred bytes of a good file: its headers cut short.
        std::string whole = quendra_test::readFile(media() + "/h264.mp4");
        std::ofstream(bad + "/truncated.mp4", std::ios::binary) << whole.substr(0, 300);
    }
    fs::copy_file(media() + "/pcm.wav", bad + "/sub/good.wav");
    // A symlink to a directory inside a walk is not followed.
    fs::create_directory_symlink(media(), bad + "/sub/linked-media");
    const std::string missing = sDir->path() + "/no-such-file.avi";

    auto names = [&] {
        std::set<std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(sDir->path())) all.insert(e.path());
        return all;
    };
    const std::set<std::string> before = names();
    RunResult run = quendra({"probe", "--json", bad, missing});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(names(), before) << "a probe writes nothing";

    std::vector<json> files = jsonLines(run.out);
    ASSERT_EQ(files.size(), 5u) << run.out;
    const char* expected[] = {"/empty.avi", "/notes.txt", "/sub/good.wav", "/truncated.mp4"};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(files[i]["path"], bad + expected[i]);
        bool good = std::string(expected[i]) == "/sub/good.wav";
        EXPECT_EQ(files[i].contains("error"), !good) << files[i].dump();
        if (!good) {
            EXPECT_FALSE(files[i].contains("tracks"));
        }
    }
    EXPECT_EQ(files[2]["tracks"][0]["codec_id"], 1);
    EXPECT_EQ(files[4]["path"], missing);
    EXPECT_NE(files[4]["error"].get<std::string>().find("No such file or directory"),
              std::string::npos);

    if (quendra_test::unprivilegedRunsHere()) {
        chmod(sDir->path().c_str(), 0755);
        chmod(bad.c_str(), 0755);
        chmod((bad + "/sub").c_str(), 0755);
        chmod((bad + "/sub/good.wav").c_str(), 0000);
        RunResult unreadable =
                quendra({"probe", "--json", bad + "/sub/good.wav"}, quendra_test::unprivileged());
        chmod((bad + "/sub/good.wav").c_str(), 0644);
        EXPECT_EQ(unreadable.status, 1);
        EXPECT_NE(unreadable.out.find("Permission denied"), std::string::npos) << unreadable.out;
    }
}

TEST(ProbeUsage, BadUsageIsStatus2) {
    for (std::vector<std::string> args : {std::vector<std::string>{"probe"},
                                          {"probe", "--jobs", "1025", "x"},
                                          {"probe", "--jobs", "-1", "x"},
                                          {"probe", "--frobnicate", "x"}}) {
        RunResult run = quendra(args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(quendra_test::splitLines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
