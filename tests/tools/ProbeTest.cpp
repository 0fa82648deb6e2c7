// SPDX-License-Identifier: Apache-2.0
// quendra probe on media made here with FFmpeg's encoders and muxers: every track's identifier
// against what the muxer was asked to store, every answer against the library's own.

#include <android-base/properties.h>
#include <android-base/unique_fd.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <linux/magic.h>
#include <netinet/in.h>
#include <quendra.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "support/CodecId.h"
#include "support/DivX.h"
#include "support/HostRoot.h"
#include "support/KnownMappings.h"
#include "support/Run.h"
#include "support/Sanitizer.h"
#include "tools/ProbeMedia.h"
#include "tools/Quendra.h"

namespace fs = std::filesystem;
using nlohmann::json;
using quendra_test::CodecId;
using quendra_test::kNone;
using quendra_test::MediaCase;
using quendra_test::mediaCases;
using quendra_test::quendra;
using quendra_test::RunOptions;
using quendra_test::RunResult;

namespace {

// The media of the table, made once for the whole run of the suite by the make_probe_media
// fixture (ctest runs it first) into QUENDRA_PROBE_MEDIA, which the tests only read.
class ProbeTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sDir = new quendra_test::HostRoot();
        for (const MediaCase& c : mediaCases()) {
            ASSERT_TRUE(fs::is_regular_file(media() + "/" + c.name))
                    << media() << "/" << c.name
                    << " is missing: ctest makes it first (make_probe_media), or run "
                       "make_probe_media "
                    << media();
        }
    }
    static void TearDownTestSuite() {
        delete sDir;
        sDir = nullptr;
    }

    static std::string media() { return QUENDRA_PROBE_MEDIA; }
    static quendra_test::HostRoot* sDir;
};

quendra_test::HostRoot* ProbeTest::sDir = nullptr;

std::vector<json> jsonLines(const std::string& text) {
    std::vector<json> objects;
    for (const std::string& line : quendra_test::splitLines(text))
        objects.push_back(json::parse(line));
    return objects;
}

// RFC 4180, read back on its own: records end in CRLF, a field in double quotes may hold commas,
// CR, LF and doubled quotes.
// With |crlf| false, a bare LF ends a record too, as spreadsheets write their CSV.
std::vector<std::vector<std::string>> parseCsv(const std::string& text, bool* wellFormed,
                                               bool crlf = true) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false, inField = false;
    *wellFormed = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && !inField) {
            quoted = inField = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
            inField = false;
        } else if ((c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
                   (c == '\n' && !crlf)) {
            record.push_back(field);
            records.push_back(record);
            record.clear();
            field.clear();
            inField = false;
            if (c == '\r') ++i;
        } else if (c == '\n' || c == '\r' || c == '"') {
            *wellFormed = false;  // a bare line end or quote outside quotes
        } else {
            field += c;
            inField = true;
        }
    }
    if (!record.empty() || !field.empty() || quoted) *wellFormed = false;  // no final CRLF
    return records;
}

// Where the column |name| is in a CSV |header|.
size_t column(const std::vector<std::string>& header, const std::string& name) {
    const size_t at =
            static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    EXPECT_LT(at, header.size()) << "no column " << name;
    return at;
}

// Each row of a CSV report by its header's names, so that no test counts columns.
std::vector<std::map<std::string, std::string>> csvByName(const std::string& text) {
    bool wellFormed = false;
    const std::vector<std::vector<std::string>> rows = parseCsv(text, &wellFormed);
    EXPECT_TRUE(wellFormed) << text;
    std::vector<std::map<std::string, std::string>> named;
    for (size_t r = 1; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].size(), rows[0].size()) << "row " << r << " of " << text;
        std::map<std::string, std::string> row;
        for (size_t c = 0; c < rows[r].size() && c < rows[0].size(); ++c) {
            row[rows[0][c]] = rows[r][c];
        }
        named.push_back(row);
    }
    return named;
}

// The fields probe has, as --fields help lists them (a blank line ends the list).
std::vector<std::string> fieldNames() {
    std::vector<std::string> names;
    for (const std::string& line :
         quendra_test::splitLines(quendra({"probe", "--fields", "help"}).out)) {
        if (line.empty()) break;
        names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
}

using quendra_test::isDivXCode;

// Whether |object| has a value for |key|: every field is there, null where it does not apply.
bool has(const json& object, const char* key) {
    EXPECT_TRUE(object.contains(key)) << key << " is left out of " << object.dump();
    return object.contains(key) && !object[key].is_null();
}

// The names in |object|, for holding the shape of every report to one.
std::set<std::string> keys(const json& object) {
    std::set<std::string> names;
    for (const auto& item : object.items()) names.insert(item.key());
    return names;
}

// The verdict a device gives a track with |id|, where the library's answers are as asked here.
std::string expectedVerdict(uint32_t id, const std::set<uint32_t>& known) {
    if (id == kNone) return "container";
    if (known.count(id) == 0) return "unrecognised";
    if (isDivXCode(id) && !android::isDivXSupported(id)) return "divx-marker";
    return "recognised";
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
    sDir->setFile(quendra_test::kMarkerInRoot, true);
    RunResult run = quendra({"probe", "--json", "--jobs", "4", media()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "") << "neither FFmpeg's log nor the library's lines without --verbose";
    std::vector<json> files = jsonLines(run.out);

    std::vector<MediaCase> cases = mediaCases();
    std::sort(cases.begin(), cases.end(),
              [](const MediaCase& a, const MediaCase& b) { return std::string(a.name) < b.name; });
    ASSERT_EQ(files.size(), cases.size()) << "one object per file";
    const std::set<uint32_t> known = quendra_test::knownIds();
    // One shape for every file and every track: a field with no value is null, never left out.
    const std::set<std::string> fileShape = keys(files.front());
    const std::set<std::string> trackShape = keys(files.front()["tracks"][0]);
    for (size_t f = 0; f < cases.size(); ++f) {
        const MediaCase& c = cases[f];
        const json& file = files[f];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keys(file), fileShape);
        for (const json& track : file["tracks"]) EXPECT_EQ(keys(track), trackShape);
        EXPECT_EQ(file["path"], media() + "/" + c.name) << "files in path order";
        ASSERT_TRUE(file.contains("tracks")) << file.dump();
        ASSERT_EQ(file["tracks"].size(), c.ids.size()) << file.dump();
        for (size_t t = 0; t < c.ids.size(); ++t) {
            const json& track = file["tracks"][t];
            const uint32_t id = c.ids[t];
            SCOPED_TRACE(track.dump());
            EXPECT_EQ(track["index"], t);
            EXPECT_EQ(track["verdict"], expectedVerdict(id, known));
            if (id == kNone) {
                EXPECT_TRUE(track["codec_id"].is_null());
                EXPECT_TRUE(track["fourcc"].is_null());
                EXPECT_TRUE(track["mime"].is_null());
                EXPECT_TRUE(track["miss"].is_null())
                        << "the library is not asked about no identifier";
                EXPECT_TRUE(track["codec"].is_string()) << "FFmpeg names the codec all the same";
                continue;
            }
            EXPECT_EQ(track["codec_id"], id);
            std::optional<std::string> code = printable(id);
            EXPECT_EQ(track["fourcc"], code ? json(*code) : json(nullptr));
            EXPECT_EQ(track["mime"], android::FourCC2MIME(id));
            EXPECT_EQ(track["miss"], known.count(id) == 0);
            EXPECT_EQ(has(track, "divx_supported"), isDivXCode(id));
            EXPECT_EQ(has(track, "divx_inputs"), isDivXCode(id));
            if (isDivXCode(id)) {
                EXPECT_EQ(track["divx_supported"], android::isDivXSupported(id));
            }
            if (track["kind"] == "video") {
                EXPECT_GT(track["width"].get<int>(), 0);
                EXPECT_GT(track["height"].get<int>(), 0);
            } else {
                EXPECT_FALSE(has(track, "width"));
                EXPECT_FALSE(has(track, "height"));
            }
            EXPECT_EQ(has(track, "sample_rate"), track["kind"] == "audio");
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

// ffprobe's own figures, read back by it as -show_format -show_streams writes them: a number in
// text ("0.300000", "22050"), a rate as a fraction ("30000/1001", "0/0" for none), N/A left out.
std::optional<double> ffprobeNumber(const json& object, const char* key) {
    if (!object.contains(key)) return std::nullopt;
    return std::stod(object[key].get<std::string>());
}

std::optional<double> ffprobeRate(const json& stream) {
    const std::string rate = stream.value("avg_frame_rate", "0/0");
    const size_t slash = rate.find('/');
    const double num = std::stod(rate.substr(0, slash)), den = std::stod(rate.substr(slash + 1));
    if (num <= 0 || den <= 0) return std::nullopt;
    return num / den;
}

std::optional<double> ours(const json& object, const char* key) {
    if (!object.contains(key) || object[key].is_null()) return std::nullopt;
    return object[key].get<double>();
}

// The facts users hold against ffprobe's: the file's duration and bit rate, and each track's
// codec name, duration, bit rate, frame rate, sample rate, channels and language, for every
// container of the table.
TEST_F(ProbeTest, TheFactsAreFfprobes) {
    RunResult run = quendra({"probe", "--json", media()});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const json& file : jsonLines(run.out)) {
        const std::string path = file["path"];
        SCOPED_TRACE(path);
        RunResult probe = quendra_test::runProgram({QUENDRA_FFPROBE, "-v", "error", "-show_format",
                                                    "-show_streams", "-of", "json", path});
        ASSERT_EQ(probe.status, 0) << probe.err;
        const json theirs = json::parse(probe.out);
        auto expectSame = [](std::optional<double> mine, std::optional<double> reference,
                             double within, const char* what) {
            EXPECT_EQ(mine.has_value(), reference.has_value()) << what;
            if (mine && reference) {
                EXPECT_NEAR(*mine, *reference, within) << what;
            }
        };
        // ffprobe writes durations to the microsecond.
        expectSame(ours(file, "duration"), ffprobeNumber(theirs["format"], "duration"), 1e-6,
                   "the file's duration");
        expectSame(ours(file, "bit_rate"), ffprobeNumber(theirs["format"], "bit_rate"), 0,
                   "the file's bit rate");
        ASSERT_EQ(file["tracks"].size(), theirs["streams"].size());
        for (size_t t = 0; t < file["tracks"].size(); ++t) {
            const json& track = file["tracks"][t];
            const json& stream = theirs["streams"][t];
            SCOPED_TRACE(track.dump());
            EXPECT_EQ(track["codec"], stream.value("codec_name", json()));
            expectSame(ours(track, "duration"), ffprobeNumber(stream, "duration"), 1e-6,
                       "duration");
            expectSame(ours(track, "bit_rate"), ffprobeNumber(stream, "bit_rate"), 0, "bit rate");
            if (track["kind"] == "video") {
                expectSame(ours(track, "frame_rate"), ffprobeRate(stream), 1e-12, "frame rate");
            }
            if (track["kind"] == "audio") {
                expectSame(ours(track, "sample_rate"), ffprobeNumber(stream, "sample_rate"), 0,
                           "sample rate");
                EXPECT_EQ(track["channels"], stream["channels"]);
            }
            const json tags = stream.value("tags", json::object());
            EXPECT_EQ(track["language"], tags.contains("language") ? tags["language"] : json());
        }
    }
}

TEST_F(ProbeTest, TextReportHasABlockPerFileAndASummary) {
    RunResult run = quendra({"probe", media() + "/divx.avi", media() + "/unknown-tag.avi",
                             media() + "/native.mkv"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = quendra_test::splitLines(run.out);
    ASSERT_EQ(lines.size(), 9u) << run.out;
    EXPECT_EQ(lines[0].rfind(media() + "/divx.avi  (avi)  0.", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("0x58564944  \"DIVX\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("  divx "), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("176x144"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[1].find("miss"), std::string::npos) << "DIVX is known: " << lines[1];
    EXPECT_EQ(lines[2].rfind(media() + "/unknown-tag.avi  (avi)  0.", 0), 0u) << lines[2];
    EXPECT_NE(lines[3].find(std::string(android::FourCC2MIME(0)) + "  miss"), std::string::npos)
            << lines[3];
    EXPECT_EQ(lines[4].rfind(media() + "/native.mkv  (matroska,webm)  0.", 0), 0u) << lines[4];
    EXPECT_NE(lines[5].find(" none "), std::string::npos) << lines[5];
    EXPECT_NE(lines[5].find("  mpeg4  10 fps"), std::string::npos) << "the codec by FFmpeg's name";
    EXPECT_NE(lines[6].find("  vorbis  22050 Hz  1 channel"), std::string::npos) << lines[6];
    EXPECT_EQ(lines[7], "");
    const bool divx = android::isDivXSupported(CodecId("DIVX").value);
    EXPECT_EQ(lines[8], std::string("3 files, 4 tracks, 1 miss, DivX ") + (divx ? "1" : "0") +
                                " supported and " + (divx ? "0" : "1") + " not, 0 files failed");

    // A rate that is not a whole number keeps its digits.
    RunResult rate = quendra({"probe", media() + "/language.mkv"});
    EXPECT_NE(rate.out.find("  29.97 fps"), std::string::npos) << rate.out;

    // A file read all the same says what is wrong with it under its tracks: an RCV file cut at
    // the end of its first frame record, short of its NUMFRAMES.
    const std::string cut = sDir->path() + "/cut.rcv";
    ASSERT_EQ(quendra({"rcv", media() + "/wmv3.avi", cut}).status, 0);
    const std::string whole = quendra_test::readFile(cut);
    uint32_t first = 0;
    memcpy(&first, whole.data() + 36, sizeof(first));  // the first record's size word
    std::ofstream(cut, std::ios::binary) << whole.substr(0, 36 + 8 + (first & 0xFFFFFF));
    RunResult problem = quendra({"probe", cut});
    EXPECT_EQ(problem.status, 1);
    lines = quendra_test::splitLines(problem.out);
    ASSERT_EQ(lines.size(), 3u) << problem.out;
    EXPECT_EQ(lines[2].rfind("  the file is cut short: it ends after 1 frame record, ", 0), 0u)
            << lines[2];
}

TEST_F(ProbeTest, OutputStaysInPathOrderWhateverTheNumberOfThreads) {
    RunResult one = quendra({"probe", "--json", "--jobs", "1", media()});
    ASSERT_EQ(one.status, 0) << one.err;
    // Far more threads than files, and one per core.
    for (const char* jobs : {"16", "1024", "0"}) {
        SCOPED_TRACE(jobs);
        RunOptions options;
        options.killAfterSeconds = 120;
        RunResult many = quendra({"probe", "--json", "--jobs", jobs, media()}, options);
        EXPECT_EQ(many.status, 0) << many.err;
        EXPECT_EQ(many.out, one.out);
    }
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
        for (const std::string& top : {sDir->path(), media()}) {
            for (const auto& e : fs::recursive_directory_iterator(top)) all.insert(e.path());
        }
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
        EXPECT_EQ(has(files[i], "error"), !good) << files[i].dump();
        if (!good) {
            EXPECT_EQ(files[i]["tracks"], json::array());
            EXPECT_TRUE(files[i]["container"].is_null());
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

// A damaged file's error is the most specific reason its reader gave, FFmpeg's code's text
// beside it, by default; --verbose lines name the file they are about.
TEST_F(ProbeTest, ADamagedFileSaysWhyBesideItsName) {
    const std::string dir = sDir->path() + "/damaged";
    fs::create_directories(dir);
    const std::string mp4 = quendra_test::readFile(media() + "/h264.mp4");
    std::string wav =
            "WAVE"
            "LIST" +
            std::string("\x28\0\0\0", 4) + std::string(40, '\0');
    wav = "RIFF" + std::string("\x34\0\0\0", 4) + wav;
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    const Case cases[] = {
            {"cut.mp4", mp4.substr(0, 300), "moov atom not found (Invalid data found"},
            {"ebml.mkv", "\x1a\x45\xdf\xa3" + std::string(60, 'x'), "EBML header parsing failed ("},
            {"empty.avi", "", "the file is empty"},
            {"no-fmt.wav", wav, "no 'fmt ' or 'XMA2' tag found ("},
            {"notes.txt", "not media at all\n", "no format FFmpeg reads matches its start ("},
    };
    for (const Case& c : cases) std::ofstream(dir + "/" + c.name, std::ios::binary) << c.bytes;
    RunResult run = quendra({"probe", "--json", dir});
    EXPECT_EQ(run.status, 1);
    // The reason is in the report, not only under --verbose, and on standard error too.
    const std::vector<std::string> said = quendra_test::splitLines(run.err);
    const std::vector<json> files = jsonLines(run.out);
    ASSERT_EQ(files.size(), std::size(cases));
    ASSERT_EQ(said.size(), std::size(cases)) << run.err;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string error = files[i]["error"];
        EXPECT_EQ(error.rfind(std::string("cannot probe: ") + cases[i].reason, 0), 0u) << error;
        EXPECT_EQ(said[i], "quendra: probe: " + dir + "/" + cases[i].name + ": " + error);
        RunResult rcv = quendra({"rcv", dir + "/" + cases[i].name, dir + "/out.rcv"});
        EXPECT_EQ(rcv.status, quendra_test::kDamaged);
        EXPECT_NE(rcv.err.find(cases[i].reason), std::string::npos) << rcv.err;
    }

    RunResult verbose = quendra({"probe", "--verbose", dir + "/cut.mp4", dir + "/ebml.mkv"});
    EXPECT_NE(verbose.err.find(dir + "/cut.mp4: [mov,mp4,m4a,3gp,3g2,mj2 @ "), std::string::npos)
            << verbose.err;
    EXPECT_NE(verbose.err.find(dir + "/ebml.mkv: [matroska,webm @ "), std::string::npos)
            << verbose.err;
}

// probe under a device state, as divx takes it: each DivX verdict is the library's for the same
// property and system image. The environment's root has the marker the other way round, so a
// --root that was not used shows.
TEST_F(ProbeTest, DivxVerdictsFollowTheDeviceStateGiven) {
    quendra_test::HostRoot device;  // sets QUENDRA_HOST_ROOT while it lives
    const std::vector<std::string> files = {media() + "/dx50.avi", media() + "/divx.avi",
                                            media() + "/div3.avi", media() + "/xvid.avi"};
    for (bool marker : {true, false}) {
        device.setFile(quendra_test::kMarkerInRoot, marker);
        sDir->setFile(quendra_test::kMarkerInRoot, !marker);
        for (const std::string property : {"True", "false", "", "maybe", "TRUE!"}) {
            SCOPED_TRACE("property \"" + property + "\", marker " +
                         (marker ? "present" : "absent"));
            setenv("QUENDRA_HOST_ROOT", sDir->path().c_str(), 1);
            std::vector<std::string> args = {"probe",  "--json", "--property",
                                             property, "--root", device.path()};
            args.insert(args.end(), files.begin(), files.end());
            RunResult run = quendra(args);
            ASSERT_EQ(run.status, 0) << run.err;
            std::vector<json> reports = jsonLines(run.out);
            ASSERT_EQ(reports.size(), files.size());

            // The same question put to the library here, in the same state.
            setenv("QUENDRA_HOST_ROOT", device.path().c_str(), 1);
            ASSERT_TRUE(android::base::SetProperty(quendra_test::kDisableDivxProperty, property));
            for (const json& report : reports) {
                const json& track = report["tracks"][0];
                const uint32_t id = track["codec_id"];
                SCOPED_TRACE(track.dump());
                ASSERT_EQ(has(track, "divx_supported"), quendra_test::isDivXCode(id));
                if (quendra_test::isDivXCode(id)) {
                    const bool supported = android::isDivXSupported(id);
                    EXPECT_EQ(track["divx_supported"], supported);
                    // The property is read first, and the marker only where it says nothing.
                    const bool byProperty = !quendra_test::modelDivXVerdict(id, property, true);
                    EXPECT_EQ(track["verdict"], supported    ? "recognised"
                                                : byProperty ? "divx-property"
                                                             : "divx-marker");
                } else {
                    EXPECT_EQ(track["verdict"], "recognised");
                }
            }
        }
    }
    setenv("QUENDRA_HOST_ROOT", sDir->path().c_str(), 1);
}

// The tracks of |text|, a text report with --fields path,index,verdict: each as "PATH INDEX
// VERDICT".
std::set<std::string> textTracks(const std::string& text) {
    std::set<std::string> tracks;
    std::string path;
    for (const std::string& line : quendra_test::splitLines(text)) {
        if (line.empty()) break;  // the summary follows
        if (line.rfind("  ", 0) != 0) {
            const size_t failed = line.find(": cannot probe");
            path = line.substr(0, failed);
            if (failed != std::string::npos) tracks.insert(path + " failed");
            continue;
        }
        std::istringstream words(line);
        std::string index, verdict;
        words >> index >> verdict;
        tracks.insert(path + " " + index + " " + verdict);
    }
    return tracks;
}

// --refused lists, in every format, exactly the tracks a device refuses (a miss, DivX switched off
// by the property or for want of the marker), and every file that could not be probed; a file
// with no such track is left out.
TEST_F(ProbeTest, RefusedListsOnlyTheTracksADeviceRefuses) {
    const std::string dir = sDir->path() + "/refused";
    fs::create_directories(dir);
    for (const char* name : {"divx.avi", "dx50.avi", "xvid.avi", "unknown-tag.avi", "native.mkv",
                             "h264.mp4", "pcm.wav"}) {
        fs::copy_file(media() + "/" + name, dir + "/" + name);
    }
    std::ofstream(dir + "/notes.txt") << "not media\n";
    for (const char* property : {"True", "maybe"}) {
        SCOPED_TRACE(std::string("property ") + property);
        sDir->setFile(quendra_test::kMarkerInRoot, false);
        const std::vector<std::string> state = {"--property", property};
        std::vector<std::string> args = {"probe", "--json"};
        args.insert(args.end(), state.begin(), state.end());
        args.push_back(dir);
        const RunResult all = quendra(args);
        ASSERT_EQ(all.status, 1) << all.err;
        // What --refused must list, from the whole report.
        std::set<std::string> refused;
        std::set<std::string> verdicts;
        for (const json& file : jsonLines(all.out)) {
            const std::string path = file["path"];
            if (has(file, "error")) refused.insert(path + " failed");
            for (const json& track : file["tracks"]) {
                const std::string verdict = track["verdict"];
                verdicts.insert(verdict);
                if (verdict == "unrecognised" || verdict == "divx-property" ||
                    verdict == "divx-marker") {
                    refused.insert(path + " " + std::to_string(track["index"].get<int>()) + " " +
                                   verdict);
                }
            }
        }
        EXPECT_EQ(verdicts.count("unrecognised"), 1u);
        EXPECT_EQ(verdicts.count(std::string(property) == "True" ? "divx-property" : "divx-marker"),
                  1u);
        EXPECT_EQ(verdicts.count("container"), 1u) << "native.mkv's, which is not refused";
        EXPECT_EQ(refused.size(), 4u) << "divx.avi, dx50.avi, unknown-tag.avi and notes.txt";

        for (const char* format : {"json", "csv", "text"}) {
            SCOPED_TRACE(format);
            std::vector<std::string> only = {"probe", "--refused", "--format", format};
            only.insert(only.end(), state.begin(), state.end());
            if (std::string(format) == "text") {
                only.insert(only.end(), {"--fields", "path,error,index,verdict"});
            }
            only.push_back(dir);
            const RunResult run = quendra(only);
            EXPECT_EQ(run.status, 1) << run.err;
            std::set<std::string> listed;
            if (std::string(format) == "json") {
                for (const json& file : jsonLines(run.out)) {
                    const std::string path = file["path"];
                    if (has(file, "error")) listed.insert(path + " failed");
                    EXPECT_TRUE(has(file, "error") || !file["tracks"].empty()) << file.dump();
                    for (const json& track : file["tracks"]) {
                        listed.insert(path + " " + std::to_string(track["index"].get<int>()) + " " +
                                      track["verdict"].get<std::string>());
                    }
                }
            } else if (std::string(format) == "csv") {
                for (const auto& row : csvByName(run.out)) {
                    listed.insert(row.at("path") + " " +
                                  (row.at("error").empty()
                                           ? row.at("index") + " " + row.at("verdict")
                                           : "failed"));
                }
            } else {
                listed = textTracks(run.out);
            }
            EXPECT_EQ(listed, refused) << run.out;
        }
    }
}

// --fields chooses what every format shows, as ffprobe's -show_entries does: the same values as
// the whole report's, in the table's order, and no other field.
TEST_F(ProbeTest, FieldsChooseWhatEveryFormatShows) {
    const std::vector<std::string> files = {media() + "/h264.mp4", media() + "/unknown-tag.avi"};
    std::vector<std::string> args = {"probe", "--json"};
    args.insert(args.end(), files.begin(), files.end());
    const std::vector<json> whole = jsonLines(quendra(args).out);
    ASSERT_EQ(whole.size(), 2u);
    std::vector<std::string> chosen = {"probe", "--fields", "codec,mime,miss"};
    for (const char* format : {"json", "csv", "text"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> run = chosen;
        run.insert(run.end(), {"--format", format});
        run.insert(run.end(), files.begin(), files.end());
        const RunResult result = quendra(run);
        ASSERT_EQ(result.status, 0) << result.err;
        // What each format must show of each track: mime, miss, codec, in that order.
        std::vector<std::vector<json>> expected;
        for (const json& file : whole) {
            for (const json& track : file["tracks"]) {
                expected.push_back({track["mime"], track["miss"], track["codec"]});
            }
        }
        std::vector<std::vector<json>> shown;
        if (std::string(format) == "json") {
            for (const json& file : jsonLines(result.out)) {
                EXPECT_EQ(keys(file), std::set<std::string>{"tracks"});
                for (const json& track : file["tracks"]) {
                    EXPECT_EQ(keys(track), (std::set<std::string>{"codec", "mime", "miss"}));
                    shown.push_back({track["mime"], track["miss"], track["codec"]});
                }
            }
        } else if (std::string(format) == "csv") {
            EXPECT_EQ(result.out.substr(0, result.out.find('\r')), "mime,miss,codec");
            for (const auto& row : csvByName(result.out)) {
                EXPECT_EQ(row.size(), 3u);
                shown.push_back({row.at("mime"), row.at("miss") == "true",
                                 row.at("codec").empty() ? json() : json(row.at("codec"))});
            }
        } else {
            // Each file's path heads its tracks; a track's line, indented: its MIME type, "miss"
            // where the library logged one, its codec.
            std::vector<std::string> heads;
            for (const std::string& line : quendra_test::splitLines(result.out)) {
                if (line.empty()) break;  // the summary follows
                if (line[0] != ' ') {
                    heads.push_back(line);
                    continue;
                }
                std::istringstream words(line);
                std::string mime, second, third;
                words >> mime >> second >> third;
                const bool miss = second == "miss";
                const std::string codec = miss ? third : second;
                shown.push_back({mime, miss, codec.empty() ? json() : json(codec)});
            }
            EXPECT_EQ(heads, files) << result.out;
        }
        EXPECT_EQ(shown, expected) << result.out;
    }

    const RunResult help = quendra({"probe", "--fields", "help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(fieldNames().size(), keys(whole[0]).size() - 2 + keys(whole[0]["tracks"][0]).size())
            << "every field in the list, and JSON's path_bytes and tracks beside them";
    for (const char* wrong : {"codecs", "codec,,mime", ""}) {
        SCOPED_TRACE(wrong);
        const RunResult run = quendra({"probe", "--fields", wrong, files[0]});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(quendra_test::splitLines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find("is not a field"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

// A file that could not be probed is its record in the report, in every format, and one line on
// standard error, its name as ls shows it; the others are reported as ever.
TEST_F(ProbeTest, AFailedFileIsItsRecordAndOneLineOnStderr) {
    const std::string dir = sDir->path() + "/failing";
    fs::create_directories(dir);
    fs::copy_file(media() + "/pcm.wav", dir + "/a.wav");
    std::ofstream(dir + "/b\nnotes.txt") << "not media\n";
    const std::string shown = "'" + dir + "/b'$'\\n''notes.txt'";
    for (const char* format : {"text", "json", "csv"}) {
        SCOPED_TRACE(format);
        const RunResult run = quendra({"probe", "--format", format, dir});
        EXPECT_EQ(run.status, 1);
        const std::vector<std::string> err = quendra_test::splitLines(run.err);
        ASSERT_EQ(err.size(), 1u) << run.err;
        const std::string prefix = "quendra: probe: " + shown + ": cannot probe: ";
        EXPECT_EQ(err[0].rfind(prefix, 0), 0u) << err[0];
        const std::string reason = err[0].substr(err[0].find(": cannot probe: ") + 2);
        if (std::string(format) == "json") {
            const std::vector<json> files = jsonLines(run.out);
            ASSERT_EQ(files.size(), 2u);
            EXPECT_EQ(files[1]["error"], reason);
            EXPECT_TRUE(files[0]["error"].is_null());
        } else if (std::string(format) == "csv") {
            const auto rows = csvByName(run.out);
            ASSERT_EQ(rows.size(), 2u);
            EXPECT_EQ(rows[1].at("error"), reason);
            EXPECT_EQ(rows[0].at("error"), "");
        } else {
            EXPECT_NE(run.out.find("\n" + shown + ": " + reason + "\n"), std::string::npos)
                    << run.out;
        }
    }
}

// A file that opens but holds no tracks (an MP4 with a moov and no trak) is reported as such,
// and is not a failure. Its duration is what this system's ffprobe makes of mvhd's 0: 0 in
// FFmpeg 5.1, none in 7.1.
TEST_F(ProbeTest, AFileWithNoTracksIsReportedWithNone) {
    auto box = [](const std::string& type, const std::string& payload) {
        const uint32_t size = static_cast<uint32_t>(8 + payload.size());
        std::string bytes = {static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                             static_cast<char>(size >> 8), static_cast<char>(size)};
        return bytes + type + payload;
    };
    // mvhd, version 0: times, a time scale of 1000, rate 1.0, volume 1.0, the unit matrix and
    // the next track id.
    std::string mvhd(100, '\0');
    mvhd[15] = '\x03', mvhd[14] = '\xE8';  // time scale 1000
    mvhd[20] = '\x01';                     // rate 1.0
    mvhd[24] = '\x01';                     // volume 1.0
    mvhd[37] = '\x01', mvhd[53] = '\x01', mvhd[68] = '\x40';
    mvhd[99] = '\x02';
    const std::string mp4 =
            box("ftyp", std::string("isom\0\0\x02\0isommp41", 16)) + box("moov", box("mvhd", mvhd));
    const std::string file = sDir->path() + "/no-tracks.mp4";
    std::ofstream(file, std::ios::binary) << mp4;

    RunResult theirs = quendra_test::runProgram({QUENDRA_FFPROBE, "-v", "error", "-show_entries",
                                                 "format=duration", "-of", "csv=p=0", file});
    ASSERT_EQ(theirs.status, 0) << theirs.err;
    ASSERT_FALSE(theirs.out.empty());
    const std::string duration = theirs.out.substr(0, theirs.out.find('\n'));
    const bool known = duration != "N/A";

    RunResult json = quendra({"probe", "--json", file});
    EXPECT_EQ(json.status, 0) << json.out;
    EXPECT_EQ(json.out,
              "{\"path\":\"" + file +
                      "\",\"path_bytes\":null,\"container\":\"mov,mp4,m4a,3gp,3g2,mj2\","
                      "\"duration\":" +
                      (known ? "0.0" : "null") +
                      ",\"bit_rate\":null,\"error\":null,\"problem\":null,\"tracks\":[]}\n")
            << "ffprobe's duration: " << duration;
    if (known) {
        EXPECT_EQ(duration, "0.000000") << "mvhd's duration is 0";
    }
    RunResult text = quendra({"probe", file, media() + "/pcm.wav"});
    EXPECT_EQ(text.status, 0) << text.out;
    EXPECT_EQ(quendra_test::splitLines(text.out)[0],
              file + "  (mov,mp4,m4a,3gp,3g2,mj2)" + (known ? "  0.000 s" : ""));
    EXPECT_NE(text.out.find("2 files, 1 track, 0 misses"), std::string::npos) << text.out;
    // In CSV, one row: the file's own cells, and every track's empty.
    RunResult csv = quendra({"probe", "--format", "csv", file});
    EXPECT_EQ(csv.status, 0) << csv.out;
    const auto rows = csvByName(csv.out);
    ASSERT_EQ(rows.size(), 1u) << csv.out;
    for (const auto& [name, cell] : rows[0]) {
        EXPECT_EQ(cell, name == "path"            ? file
                        : name == "container"     ? "mov,mp4,m4a,3gp,3g2,mj2"
                        : name == "file_duration" ? (known ? duration : "")
                                                  : "")
                << name;
    }
}

// A listening socket that nothing may connect to.
class Listener {
  public:
    Listener() {
        mFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mFd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(mFd, 8);
        socklen_t length = sizeof(address);
        getsockname(mFd, reinterpret_cast<sockaddr*>(&address), &length);
        mPort = ntohs(address.sin_port);
    }
    ~Listener() { close(mFd); }
    int port() const { return mPort; }
    bool connected() const {
        const int peer = accept(mFd, nullptr, nullptr);
        if (peer >= 0) close(peer);
        return peer >= 0;
    }

  private:
    int mFd;
    int mPort = 0;
};

// A PATH is a local file, always: a name with a colon is just a name, and what reads as a URL
// is refused with one line before anything connects.
TEST_F(ProbeTest, APathIsALocalFileAlways) {
    const std::string dir = sDir->path() + "/colons";
    fs::create_directories(dir + "/clips:2024");
    fs::copy_file(media() + "/pcm.wav", dir + "/a:b.wav");
    fs::copy_file(media() + "/pcm.wav", dir + "/clips:2024/c.wav");
    fs::copy_file(media() + "/pcm.wav", dir + "/w.wav");

    // The names as they stand, from the folder they are in, as a user types them.
    RunResult local = quendra({"probe", "--json", "a:b.wav", "clips:2024"}, [&] {
        RunOptions options;
        options.workingDirectory = dir;
        return options;
    }());
    ASSERT_EQ(local.status, 0) << local.out << local.err;
    std::vector<json> files = jsonLines(local.out);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]["path"], "a:b.wav");
    EXPECT_EQ(files[1]["path"], "clips:2024/c.wav");
    EXPECT_EQ(files[1]["tracks"][0]["codec_id"], 1);

    Listener listener;
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port()) + "/x.wav";
    RunOptions inDir;
    inDir.workingDirectory = dir;
    for (const std::string& path : {url, std::string("file:w.wav"), "file:" + dir + "/w.wav"}) {
        SCOPED_TRACE(path);
        RunResult probe = quendra({"probe", path}, inDir);
        EXPECT_EQ(probe.status, 1);
        EXPECT_EQ(probe.out, path + ": cannot probe: not a local file (no file has this name, and "
                                    "a URL is never read: PATH names a file)\n");
        RunResult rcv = quendra({"rcv", path, dir + "/out.rcv"}, inDir);
        EXPECT_EQ(rcv.status, quendra_test::kDamaged) << "not a file it can read";
        EXPECT_EQ(quendra_test::splitLines(rcv.err).size(), 1u) << rcv.err;
        EXPECT_NE(rcv.err.find("not a local file"), std::string::npos) << rcv.err;
    }
    EXPECT_FALSE(listener.connected()) << "a URL was opened";
    // No URL's scheme starts with a digit: such a name that is not there is only missing.
    RunResult missing = quendra({"probe", "2024:x.wav"}, inDir);
    EXPECT_EQ(missing.out, "2024:x.wav: cannot probe: No such file or directory\n");
}

// A walk probes regular files only, as `find -type f`; a FIFO inside would wait for a writer and
// hold up every file after it. Under --follow a symlink counts for what it leads to, as under
// `find -L`: one to a FIFO or a device is passed over all the same. A FIFO named on the command
// line is read as given.
TEST_F(ProbeTest, AWalkPassesOverFifosSocketsAndDevices) {
    const std::string dir = sDir->path() + "/special";
    fs::create_directories(dir);
    fs::copy_file(media() + "/pcm.wav", dir + "/a.wav");
    ASSERT_EQ(mkfifo((dir + "/b.fifo").c_str(), 0644), 0);
    const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir + "/c.socket";
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    fs::create_symlink("/dev/null", dir + "/d.null");
    fs::create_symlink("b.fifo", dir + "/e.fifo-link");
    fs::create_symlink("a.wav", dir + "/f.wav-link");
    fs::copy_file(media() + "/alaw.wav", dir + "/g.wav");

    RunOptions options;
    options.killAfterSeconds = 60;
    struct Case {
        std::vector<std::string> flags;
        std::vector<std::string> probed;
    };
    const Case cases[] = {
            {{}, {"a.wav", "g.wav"}},
            {{"--follow"}, {"a.wav", "f.wav-link", "g.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags.empty() ? "links passed over" : "--follow");
        std::vector<std::string> args = {"probe", "--json"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back(dir);
        RunResult run = quendra(args, options);
        ASSERT_FALSE(run.killed) << "the walk waited on something that is not a regular file";
        EXPECT_EQ(run.status, 0) << run.out;
        std::vector<json> files = jsonLines(run.out);
        ASSERT_EQ(files.size(), c.probed.size()) << run.out;
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i]["path"], dir + "/" + c.probed[i]);
            EXPECT_FALSE(has(files[i], "error")) << files[i].dump();
        }
        EXPECT_EQ(files.back()["tracks"][0]["codec_id"], 6);
    }
    close(socketFd);

    const std::string wav = quendra_test::readFile(media() + "/pcm.wav");
    std::thread writer([&] { std::ofstream(dir + "/b.fifo", std::ios::binary) << wav; });
    RunResult named = quendra({"probe", "--json", dir + "/b.fifo"}, options);
    writer.join();
    EXPECT_EQ(named.status, 0) << named.out;
    std::vector<json> fifo = jsonLines(named.out);
    ASSERT_EQ(fifo.size(), 1u);
    EXPECT_EQ(fifo[0]["container"], "wav");
}

// A report written into the tree being walked (`probe dir > dir/report.json`) is passed over by
// any of its names, as ripgrep passes over its own output, whether `>` made it empty or `>>`
// appends to a report from before; a file of the same name that is not standard output is
// probed. Named on the command line, the file is read as given.
TEST_F(ProbeTest, AWalkPassesOverItsOwnReport) {
    const std::string dir = sDir->path() + "/reported";
    fs::create_directories(dir + "/sub");
    fs::copy_file(media() + "/pcm.wav", dir + "/a.wav");
    fs::copy_file(media() + "/pcm.wav", dir + "/sub/z.wav");
    const std::string report = dir + "/report.txt";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string before;  // the file as the shell hands it over
        bool append = false;
        size_t files;  // objects in the report
    };
    const Case cases[] = {
            {"> report.txt", {"probe", "--json", dir}, "", false, 2},
            {">> a report from before", {"probe", "--json", dir}, "{\"earlier\":1}\n", true, 3},
            {"the text format, through a second name", {"probe", dir}, "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir + "/sub/link.txt");
        std::ofstream(report) << c.before;
        if (c.files == 0) fs::create_hard_link(report, dir + "/sub/link.txt");
        RunOptions options;
        options.stdoutPath = report;
        if (c.append) options.beforeExec = [] { return lseek(1, 0, SEEK_END) > 0; };
        RunResult run = quendra(c.args, options);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string written = quendra_test::readFile(report);
        EXPECT_EQ(written.find(report), std::string::npos) << written;
        EXPECT_EQ(written.find("link.txt"), std::string::npos) << written;
        if (c.files != 0) {
            EXPECT_EQ(quendra_test::splitLines(written).size(), c.files) << written;
        } else {
            EXPECT_EQ(written.rfind(dir + "/a.wav  (wav)", 0), 0u) << written;
            EXPECT_NE(written.find("\n2 files, 2 tracks,"), std::string::npos) << written;
        }
    }
    fs::remove(dir + "/sub/link.txt");
    // Not standard output: probed as any file is (FFmpeg reads text as an ANSI art file).
    RunResult elsewhere = quendra({"probe", "--json", dir});
    EXPECT_NE(elsewhere.out.find("\"path\":\"" + report + "\""), std::string::npos)
            << elsewhere.out;
    // Named, it is read as given: the shell has made it empty.
    std::ofstream(report) << "";
    RunOptions named;
    named.stdoutPath = report;
    RunResult given = quendra({"probe", "--json", report}, named);
    EXPECT_EQ(given.status, 1);
    EXPECT_NE(quendra_test::readFile(report).find("the file is empty"), std::string::npos);
}

// Whether anything opened the file |inotify| watches since the last call.
bool openedSince(int inotify) {
    bool opened = false;
    alignas(struct inotify_event) char events[4096];
    ssize_t n;
    while ((n = read(inotify, events, sizeof(events))) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
            if ((event->mask & IN_OPEN) != 0) opened = true;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
    }
    return opened;
}

// A symlink a stranger left in a walked folder (Downloads/clip.mp4 -> ~/.ssh/id_rsa) is not even
// opened, as `find -type f` passes it over; --follow takes each link for what it leads to, as
// `find -L`, passes over one that leads nowhere, and reports a loop back to a folder above as an
// error and walks on. A path named on the command line is followed as given, a link to a folder
// included.
TEST_F(ProbeTest, AWalkFollowsSymlinksOnlyWhenAsked) {
    const std::string dir = sDir->path() + "/links";
    const std::string downloads = dir + "/downloads";
    fs::create_directories(downloads);
    fs::create_directories(dir + "/ssh");
    fs::create_directories(dir + "/elsewhere");
    std::ofstream(dir + "/ssh/id_rsa") << "-----BEGIN PRIVATE KEY-----\n";
    fs::copy_file(media() + "/pcm.wav", dir + "/elsewhere/other.wav");
    fs::copy_file(media() + "/pcm.wav", downloads + "/real.wav");
    fs::create_symlink(dir + "/ssh/id_rsa", downloads + "/clip.mp4");
    fs::create_symlink(dir + "/nowhere", downloads + "/gone.mp4");  // leads nowhere
    fs::create_directory_symlink(dir + "/elsewhere", downloads + "/linked");
    fs::create_directory_symlink(".", downloads + "/loop");
    fs::create_directory_symlink(downloads, dir + "/downloads-link");
    // A folder, and beside it a link to it: met twice, and no loop.
    fs::create_directories(dir + "/twice/a");
    fs::copy_file(media() + "/pcm.wav", dir + "/twice/a/x.wav");
    fs::create_directory_symlink("a", dir + "/twice/b");

    android::base::unique_fd inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(inotify, 0);
    ASSERT_GE(inotify_add_watch(inotify, (dir + "/ssh/id_rsa").c_str(), IN_OPEN), 0);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        // Each report's path under |dir| and, for a failed one, a word its error must hold.
        std::vector<std::pair<std::string, std::string>> reports;
        bool keyOpened;
    };
    const Case cases[] = {
            {"links inside passed over", {downloads}, 0, {{"downloads/real.wav", ""}}, false},
            {"a folder named with a slash at its end",
             {downloads + "/"},
             0,
             {{"downloads/real.wav", ""}},
             false},
            {"a link named on the command line is followed",
             {dir + "/downloads-link"},
             0,
             {{"downloads-link/real.wav", ""}},
             false},
            {"--follow: each link for what it leads to, a loop an error",
             {"--follow", downloads},
             1,
             {{"downloads/clip.mp4", "probe"},
              {"downloads/linked/other.wav", ""},
              {"downloads/loop", "loop"},
              {"downloads/real.wav", ""}},
             true},
            {"--follow: a folder met again beside itself is walked again, as find -L walks it",
             {"--follow", dir + "/twice"},
             0,
             {{"twice/a/x.wav", ""}, {"twice/b/x.wav", ""}},
             false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"probe", "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = quendra(args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        std::vector<json> files = jsonLines(run.out);
        ASSERT_EQ(files.size(), c.reports.size()) << run.out;
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(files[i]["path"], dir + "/" + c.reports[i].first);
            const std::string& word = c.reports[i].second;
            EXPECT_EQ(has(files[i], "error"), !word.empty()) << files[i].dump();
            if (!word.empty() && has(files[i], "error")) {
                EXPECT_NE(files[i]["error"].get<std::string>().find(word), std::string::npos)
                        << files[i].dump();
            }
        }
        EXPECT_EQ(openedSince(inotify), c.keyOpened) << "the key behind the link";
    }
}

// A tree made a level at a time relative to each folder's descriptor, far deeper than PATH_MAX,
// and taken down the same way (a path to its bottom is too long for any call).
class DeepTree {
  public:
    DeepTree(const std::string& root, int depth) : mRoot(root), mDepth(depth) {
        mkdir(root.c_str(), 0755);
        mFd.reset(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    ~DeepTree() {
        // Down to the deepest folder made, then up, removing each level's files and folder.
        android::base::unique_fd fd(open(mRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        int depth = 0;
        while (fd >= 0) {
            android::base::unique_fd down(openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (down < 0) break;
            fd = std::move(down);
            ++depth;
        }
        for (; fd >= 0 && depth >= 0; --depth) {
            unlinkat(fd, "a.wav", 0);
            unlinkat(fd, "d", AT_REMOVEDIR);
            fd.reset(openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
        rmdir(mRoot.c_str());
    }

    // Makes the levels, with |bytes| as a.wav in the folders at each of |fileDepths|.
    bool make(const std::set<int>& fileDepths, const std::string& bytes) {
        for (int level = 1; level <= mDepth && mFd >= 0; ++level) {
            if (mkdirat(mFd, "d", 0755) != 0) return false;
            mFd.reset(openat(mFd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (mFd >= 0 && fileDepths.count(level) != 0) {
                android::base::unique_fd file(
                        openat(mFd, "a.wav", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
                if (file < 0 ||
                    write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
                    return false;
                }
            }
        }
        mFd.reset();
        return true;
    }

  private:
    std::string mRoot;
    int mDepth;
    android::base::unique_fd mFd;
};

// A tree 30 000 deep is walked as `find` walks it: to the bottom and back, with memory that does
// not grow with the depth (each level keeps its own name; a path is put together only for a file
// found), and a file at the bottom, its path past any system call's limit, is probed all the
// same: the front end keeps its path, which the parser needs only the end of.
//
// The tree is made in a tmpfs where the machine has one (/dev/shm): its folders are removed one
// by one, which a journalling file system commits one by one, behind whatever else the machine
// is writing, so that on a busy machine the removal alone would outlast the test's time.
TEST_F(ProbeTest, ATreeThirtyThousandDeepIsWalkedInLittleMemory) {
    constexpr int kDepth = 30000;
    constexpr int kFileDepth = 29000;  // a path of 58 005 bytes from the tree's root
    struct statfs shm;
    char inMemory[] = "/dev/shm/quendra-deep-XXXXXX";
    const bool quick = statfs("/dev/shm", &shm) == 0 &&
                       static_cast<unsigned long>(shm.f_type) == TMPFS_MAGIC &&
                       mkdtemp(inMemory) != nullptr;
    struct Folder {
        std::string path;
        bool own;
        ~Folder() {
            if (own) rmdir(path.c_str());
        }
    } folder = {quick ? std::string(inMemory) : sDir->path(), quick};
    const std::string root = folder.path + "/deep";
    DeepTree tree(root, kDepth);
    ASSERT_TRUE(tree.make({kFileDepth, kDepth}, quendra_test::readFile(media() + "/pcm.wav")));

    RunOptions options;
    options.workingDirectory = root;
    options.killAfterSeconds = 120;
    RunResult run = quendra({"probe", "--json", "d"}, options);
    ASSERT_FALSE(run.killed);
    std::vector<json> files = jsonLines(run.out);
    ASSERT_EQ(files.size(), 2u) << run.err;
    std::string path;
    for (int i = 0; i < kFileDepth; ++i) path += "d/";
    EXPECT_EQ(files[0]["path"], path + "a.wav");
    EXPECT_FALSE(has(files[0], "error")) << files[0]["error"];
    EXPECT_EQ(files[0]["container"], "wav");
    for (int i = kFileDepth; i < kDepth; ++i) path += "d/";
    path += "a.wav";
    const std::string bottom = files[1]["path"];
    EXPECT_EQ(bottom, path);
    EXPECT_FALSE(has(files[1], "error")) << files[1]["error"];
    EXPECT_EQ(files[1]["container"], "wav");
    EXPECT_EQ(run.status, 0) << run.err;
    // Every process of the run, walker and parser, inside a small fixed bound: the tool's peak
    // with a shallow tree is about half of it. A sanitizer's shadow memory, or an emulator's
    // own, would be counted too.
    if (!quendra_test::kSanitizer && std::string(QUENDRA_TOOL_EMULATOR).empty()) {
        EXPECT_LT(run.peakKb, 64 * 1024);
    }
}

std::string decodeBase64(const std::string& text) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=') break;
        bits = bits << 6 | static_cast<uint32_t>(alphabet.find(c));
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return bytes;
}

// Every file is one line of text: a name with control bytes or bytes that are not UTF-8 is
// quoted as `ls` quotes it on a terminal. In JSON, "path" stays valid UTF-8 and a name that is
// not also carries its bytes, in base64.
TEST_F(ProbeTest, NamesAreQuotedInTextAndKeptWholeInJson) {
    const std::string dir = sDir->path() + "/names";
    fs::create_directories(dir);
    struct Case {
        std::string name;
        std::string shown;  // after "DIR/", as ls --quoting-style=shell-escape writes it
        bool utf8;
    };
    const Case cases[] = {
            {"bad\xfe.wav", "'bad'$'\\376''.wav'", false},
            {"bad\xff.wav", "'bad'$'\\377''.wav'", false},
            {"caf\xc3\xa9.wav", "caf\xc3\xa9.wav", true},
            {"cr\r.wav", "'cr'$'\\r''.wav'", true},
            {"esc\x1b[31m.wav", "'esc'$'\\033''[31m.wav'", true},
            {"it's\n.wav", "'it'\\''s'$'\\n''.wav'", true},
            {"new\nline.wav", "'new'$'\\n''line.wav'", true},
            {"plain name.wav", "plain name.wav", true},
    };
    for (const Case& c : cases) fs::copy_file(media() + "/pcm.wav", dir + "/" + c.name);

    RunResult text = quendra({"probe", dir});
    ASSERT_EQ(text.status, 0) << text.err;
    std::vector<std::string> heads;
    for (const std::string& line : quendra_test::splitLines(text.out)) {
        if (!line.empty() && line[0] != ' ' && line.find(" files, ") == std::string::npos) {
            heads.push_back(line);
        }
    }
    ASSERT_EQ(heads.size(), std::size(cases)) << text.out;
    for (size_t i = 0; i < heads.size(); ++i) {
        const Case& c = cases[i];
        const bool escaped = c.shown[0] == '\'';
        EXPECT_EQ(heads[i], (escaped ? "'" + dir + "/" + c.shown.substr(1) : dir + "/" + c.shown) +
                                    "  (wav)  0.300 s  355 kb/s");
    }

    RunResult run = quendra({"probe", "--json", dir});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<json> files = jsonLines(run.out);
    ASSERT_EQ(files.size(), std::size(cases));
    std::set<std::string> distinct;
    for (size_t i = 0; i < files.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(files[i].dump());
        const std::string raw = dir + "/" + c.name;
        EXPECT_EQ(has(files[i], "path_bytes"), !c.utf8);
        if (c.utf8) {
            EXPECT_EQ(files[i]["path"], raw);
        } else {
            EXPECT_EQ(decodeBase64(files[i]["path_bytes"]), raw);
        }
        distinct.insert(has(files[i], "path_bytes") ? files[i]["path_bytes"] : files[i]["path"]);
    }
    EXPECT_EQ(distinct.size(), files.size()) << "two names printed as one";

    // Messages quote names the same way.
    RunResult rcv = quendra({"rcv", dir + "/new\nline.wav", dir + "/out.rcv"});
    EXPECT_EQ(rcv.status, quendra_test::kNotTaken) << "a WAV file has no WMV3 track";
    ASSERT_EQ(quendra_test::splitLines(rcv.err).size(), 1u) << rcv.err;
    EXPECT_NE(rcv.err.find("'" + dir + "/new'$'\\n''line.wav'"), std::string::npos) << rcv.err;
}

// The walker hands the files over in batches: many files, and files whose paths fill a batch
// on their own, all come out once and in path order.
TEST_F(ProbeTest, ManyFilesComeOutOnceAndInOrder) {
    const std::string dir = sDir->path() + "/many";
    fs::create_directories(dir);
    // Linked from a copy beside the folder: the media's folder may be on another file system
    // (a tmpfs /tmp).
    const std::string wav = sDir->path() + "/many.wav";
    fs::copy_file(media() + "/pcm.wav", wav, fs::copy_options::overwrite_existing);
    std::vector<std::string> expected;
    for (int i = 0; i < 700; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "%04d.wav", i);
        fs::create_hard_link(wav, dir + "/" + name);
        expected.push_back(dir + "/" + name);
    }
    // Names of 250 bytes, ten folders down: each path some 2 500 bytes.
    std::string deep = dir + "/zz";
    for (int level = 0; level < 10; ++level) deep += "/" + std::string(250, 'a' + level);
    fs::create_directories(deep);
    for (int i = 0; i < 40; ++i) {
        const std::string name = deep + "/" + std::string(240, 'x') + std::to_string(100 + i);
        fs::create_hard_link(wav, name);
        expected.push_back(name);
    }
    for (const char* jobs : {"1", "16"}) {
        SCOPED_TRACE(jobs);
        RunResult run = quendra({"probe", "--json", "--jobs", jobs, dir});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<json> files = jsonLines(run.out);
        ASSERT_EQ(files.size(), expected.size());
        for (size_t i = 0; i < files.size(); ++i) {
            ASSERT_EQ(files[i]["path"], expected[i]);
            EXPECT_EQ(files[i]["tracks"].size(), 1u);
        }
    }
}

// A tree deeper than PATH_MAX is walked as `find` walks it, each step relative to its folder, and
// its files are probed and named by their whole paths.
TEST_F(ProbeTest, AWalkGoesDeeperThanPathMax) {
    const std::string top = sDir->path() + "/deep";
    fs::create_directories(top);
    int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::string path = top;
    const std::string name(200, 'd');
    for (int level = 0; level < 25; ++level) {  // 25 * 201 bytes: past PATH_MAX's 4 096
        ASSERT_EQ(mkdirat(folder, name.c_str(), 0755), 0);
        const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(folder);
        ASSERT_GE(next, 0);
        folder = next;
        path += "/" + name;
    }
    const std::string wav = quendra_test::readFile(media() + "/pcm.wav");
    const int file = openat(folder, "bottom.wav", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, wav.data(), wav.size()), static_cast<ssize_t>(wav.size()));
    close(file);
    close(folder);
    ASSERT_GT(path.size(), static_cast<size_t>(PATH_MAX));

    RunResult run = quendra({"probe", "--json", top});
    ASSERT_EQ(run.status, 0) << run.out;
    std::vector<json> files = jsonLines(run.out);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["path"], path + "/bottom.wav");
    EXPECT_EQ(files[0]["tracks"][0]["codec_id"], 1);
    // The test's own tree is too deep for a path-based removal: undo it by hand, step by step.
    quendra_test::runProgram({"/bin/rm", "-rf", top});
}

// On a terminal, probe shows one progress line on standard error once a run takes more than a
// second; in a pipe it never does.
TEST_F(ProbeTest, AProgressLineShowsOnATerminalOnly) {
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) is not installed";
    const std::string fifo = sDir->path() + "/slow.fifo";
    mkfifo(fifo.c_str(), 0666);
    const int holder = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // a writer that never writes
    ASSERT_GE(holder, 0);
    const std::string command =
            std::string(QUENDRA_TOOL) + " probe --timeout 2 " + fifo + " " + media() + "/pcm.wav";
    // The terminal is named for each run, not taken from the test's own environment (a CI job
    // or a fresh root may name none): one that takes escape sequences gets the line with them,
    // one that takes none, or none named, without.
    const struct {
        const char* env;
        bool escapes;
    } terminals[] = {{"TERM=xterm", true}, {"TERM=dumb", false}, {"-u TERM", false}};
    for (const auto& t : terminals) {
        SCOPED_TRACE(t.env);
        RunResult run = quendra_test::runProgram({"/usr/bin/script", "-q", "-e", "-c",
                                                  std::string("env ") + t.env + " " + command,
                                                  "/dev/null"});
        EXPECT_NE(run.out.find("probe: 0 done, 2 found so far"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(t.escapes ? "\033[K" : "\033") != std::string::npos, t.escapes)
                << run.out;
    }
    RunResult pipe = quendra({"probe", "--timeout", "2", fifo, media() + "/pcm.wav"});
    close(holder);
    // In a pipe, no progress line: the FIFO's failure, on a line of its own. (An emulated system
    // may take the WAV file past the deadline too, which says so on its own line.)
    EXPECT_EQ(pipe.err.find("found so far"), std::string::npos) << pipe.err;
    EXPECT_EQ(pipe.err.find('\r'), std::string::npos) << pipe.err;
    EXPECT_EQ(pipe.err.rfind("quendra: probe: " + fifo + ": cannot probe: gave up after 2 s\n", 0),
              0u)
            << pipe.err;
    EXPECT_EQ(pipe.status, 1);
}

// Where the report goes to a file, nothing crosses the progress line on the terminal: it stays
// drawn from file to file and is taken away once, at the end. Where the report shares the
// terminal, the line goes before each report that comes while it is drawn. Two FIFOs that give
// up one after the other, on one thread, leave the line drawn when each report comes.
TEST_F(ProbeTest, TheProgressLineStaysWhileTheReportGoesElsewhere) {
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) is not installed";
    std::vector<int> holders;
    std::string fifos;
    for (const char* name : {"/slow-1.fifo", "/slow-2.fifo"}) {
        const std::string fifo = sDir->path() + name;
        mkfifo(fifo.c_str(), 0666);
        holders.push_back(open(fifo.c_str(), O_RDWR | O_CLOEXEC));  // writers that never write
        ASSERT_GE(holders.back(), 0);
        fifos += " " + fifo;
    }
    const std::string report = sDir->path() + "/report.json";
    // A terminal that takes escape sequences, whatever the test's own environment names.
    const std::string command = std::string("env TERM=xterm ") + QUENDRA_TOOL +
                                " probe --json -j 1 --timeout 1.5" + fifos + " " + media() +
                                "/pcm.wav";
    RunResult redirected = quendra_test::runProgram(
            {"/usr/bin/script", "-q", "-e", "-c", command + " > " + report, "/dev/null"});
    RunResult shared =
            quendra_test::runProgram({"/usr/bin/script", "-q", "-e", "-c", command, "/dev/null"});
    for (int holder : holders) close(holder);
    auto clears = [](const std::string& terminal) {
        size_t count = 0;
        for (size_t at = terminal.find("\r\033[K"); at != std::string::npos;
             at = terminal.find("\r\033[K", at + 1)) {
            ++count;
        }
        return count;
    };
    EXPECT_EQ(redirected.status, 1);
    EXPECT_NE(redirected.out.find("probe: 1 done, 3 found so far"), std::string::npos)
            << "the line moves on after a report: " << redirected.out;
    // Taken away only before each FIFO's line on standard error, which shares the terminal, and
    // at the end where it is drawn again by then; the report never crosses it.
    EXPECT_LE(clears(redirected.out), 3u) << redirected.out;
    for (const char* name : {"/slow-1.fifo", "/slow-2.fifo"}) {
        EXPECT_NE(redirected.out.find("\r\033[Kquendra: probe: " + sDir->path() + name +
                                      ": cannot probe: gave up after 1.5 s\r\n"),
                  std::string::npos)
                << redirected.out;
    }
    EXPECT_EQ(redirected.out.find("{\""), std::string::npos) << "the report went to the file";
    EXPECT_EQ(quendra_test::splitLines(quendra_test::readFile(report)).size(), 3u);
    EXPECT_EQ(shared.status, 1);
    EXPECT_GE(clears(shared.out), 2u) << "before each FIFO's report: " << shared.out;
}

// Under --verbose, the lines the children write on their standard error (FFmpeg's, the
// library's) are relayed as they come, from threads of their own: each takes the progress line
// away first and draws it again after, as a failed file's line does, so that none is written
// over it. A FIFO that gets a file's bytes once the line is drawn makes FFmpeg and the library
// say their lines while it is.
TEST_F(ProbeTest, RelayedLinesTakeTheProgressLineAwayAndDrawItAgain) {
    if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script(1) is not installed";
    const std::string fifo = sDir->path() + "/late.fifo";
    mkfifo(fifo.c_str(), 0666);
    const std::string report = sDir->path() + "/late.json";
    const std::string command = "(sleep 2.5; cat " + media() + "/unknown-tag.avi > " + fifo +
                                ") & env TERM=xterm " + QUENDRA_TOOL +
                                " probe --verbose --json --timeout 10 " + fifo + " > " + report;
    const RunResult run =
            quendra_test::runProgram({"/usr/bin/script", "-q", "-e", "-c", command, "/dev/null"});
    EXPECT_EQ(run.status, 0) << run.out;
    const std::string& terminal = run.out;
    // The lines relayed, FFmpeg's (which names the file) and the library's miss, each starts
    // where the progress line was taken away, not after its text. liblog's own prefix before
    // the tag differs between releases (a priority letter, or a time and the process), so the
    // library's line is found by its tag and held to start at a taken-away line.
    for (const std::string& said : {fifo + ": [avi @ ", std::string("QuendraLib")}) {
        SCOPED_TRACE(said);
        const size_t at = terminal.find(said);
        ASSERT_NE(at, std::string::npos) << terminal;
        const size_t cleared = terminal.rfind("\r\033[K", at);
        ASSERT_NE(cleared, std::string::npos) << "the progress line was drawn first: " << terminal;
        const std::string before = terminal.substr(cleared + 4, at - cleared - 4);
        EXPECT_EQ(before.find_first_of("\r\n"), std::string::npos) << terminal;
        EXPECT_EQ(before.find("probe: "), std::string::npos) << terminal;
    }
    // Drawn again after the last of them.
    const size_t last = terminal.find("\n", terminal.find("QuendraLib"));
    EXPECT_NE(terminal.find("\rprobe: ", last), std::string::npos) << terminal;
    EXPECT_EQ(quendra_test::splitLines(quendra_test::readFile(report)).size(), 1u);
}

// probe --format csv, for a spreadsheet: a header row, a row per track (one for a file that has
// none or could not be probed), every field as RFC 4180 quotes it.
TEST_F(ProbeTest, CsvHasAHeaderAndARowPerTrack) {
    const std::string dir = sDir->path() + "/csv";
    fs::create_directories(dir);
    const std::string odd = dir + "/a, \"quoted\"\nname.asf";
    fs::copy_file(media() + "/wmv1.asf", odd);
    std::ofstream(dir + "/b-notes.txt") << "not media\n";
    fs::copy_file(media() + "/wmv3.avi", dir + "/c-wmv3.avi");
    fs::copy_file(media() + "/divx.avi", dir + "/d-divx.avi");

    RunResult run = quendra({"probe", "--format", "csv", dir});
    EXPECT_EQ(run.status, 1) << "the text file cannot be probed";
    bool wellFormed = false;
    const std::vector<std::vector<std::string>> records = parseCsv(run.out, &wellFormed);
    EXPECT_TRUE(wellFormed) << run.out;
    ASSERT_EQ(records.size(), 6u) << run.out;
    EXPECT_EQ(records[0], fieldNames()) << "a column for each field, named as the table does";
    const auto rows = csvByName(run.out);
    // The two tracks of the ASF file, under its name with a comma, quotes and a line feed.
    EXPECT_EQ(rows[0].at("path"), odd);
    EXPECT_EQ(rows[0].at("container"), "asf");
    EXPECT_EQ(rows[0].at("codec_id"), "0x31564D57") << "hex, as the text report shows it";
    EXPECT_EQ(rows[0].at("fourcc"), "WMV1");
    EXPECT_EQ(rows[0].at("mime"), android::FourCC2MIME(CodecId("WMV1").value));
    EXPECT_EQ(rows[0].at("miss"), "false");
    EXPECT_EQ(rows[0].at("verdict"), "recognised");
    EXPECT_EQ(rows[0].at("width"), "176");
    EXPECT_EQ(rows[0].at("codec"), "wmv1");
    EXPECT_EQ(rows[0].at("frame_rate"), "") << "ASF stores no frame rate";
    // Durations have six decimals, as ffprobe writes them.
    RunResult duration =
            quendra_test::runProgram({QUENDRA_FFPROBE, "-v", "error", "-show_entries",
                                      "format=duration", "-of", "csv=p=0", media() + "/wmv1.asf"});
    EXPECT_EQ(rows[0].at("file_duration") + "\n", duration.out);
    EXPECT_EQ(rows[1].at("codec"), "wmav1");
    EXPECT_EQ(rows[1].at("codec_id"), "0x00000160") << "eight digits, the leading zeros kept";
    EXPECT_EQ(rows[1].at("sample_rate"), "22050");
    EXPECT_EQ(rows[1].at("channels"), "1");
    EXPECT_EQ(rows[1].at("path"), odd);
    EXPECT_EQ(rows[1].at("kind"), "audio");
    EXPECT_EQ(rows[1].at("width"), "") << "no size for audio";
    // The file that is not media: one row, its error.
    EXPECT_EQ(rows[2].at("path"), dir + "/b-notes.txt");
    EXPECT_NE(rows[2].at("error").find("cannot probe"), std::string::npos);
    EXPECT_EQ(rows[2].at("container"), "");
    EXPECT_EQ(rows[2].at("index"), "");
    // WMV3's STRUCT_C, a DivX code's answer and verdict.
    EXPECT_EQ(rows[3].at("struct_c"), "0x05138987");
    EXPECT_EQ(rows[3].at("frame_rate"), "25");
    const bool divx = android::isDivXSupported(CodecId("DIVX").value);
    EXPECT_EQ(rows[4].at("divx_supported"), divx ? "true" : "false");
    EXPECT_EQ(rows[4].at("verdict"), divx ? "recognised" : "divx-marker");
    EXPECT_EQ(rows[4].at("struct_c"), "");

    // --json is --format json, and the two cannot both be given.
    RunResult json = quendra({"probe", "--json", dir + "/c-wmv3.avi"});
    RunResult format = quendra({"probe", "--format", "json", dir + "/c-wmv3.avi"});
    EXPECT_EQ(json.out, format.out);
    RunResult both = quendra({"probe", "--json", "--format", "csv", dir});
    EXPECT_EQ(both.status, 2);
    RunResult unknown = quendra({"probe", "--format", "xml", dir});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.err.find("\"xml\" is not a format (expected text, json or csv)"),
              std::string::npos)
            << unknown.err;
}

// Names that a spreadsheet would run as formulas, each as a relative path, so that the cell
// starts with it.
const std::vector<std::string> kFormulaNames = {"=HYPERLINK(\"x\")", "+1+1.wav",   "-2+3.wav",
                                                "@SUM(1).wav",       "\t=1+1.wav", "\r=1+1.wav"};

// A CSV cell that starts with = + - @, TAB or CR is written after an apostrophe, which
// spreadsheets take as "text" and do not keep; hex numbers keep their 0x, so that no
// spreadsheet takes them for numbers.
TEST_F(ProbeTest, CsvCellsStayTextInASpreadsheet) {
    const std::string dir = sDir->path() + "/formulas";
    fs::create_directories(dir);
    for (const std::string& name : kFormulaNames)
        fs::copy_file(media() + "/pcm.wav", dir + "/" + name);
    fs::copy_file(media() + "/wmv3.avi", dir + "/wmv3.avi");
    std::vector<std::string> args = {"probe", "--format", "csv", "--"};
    args.insert(args.end(), kFormulaNames.begin(), kFormulaNames.end());
    args.push_back("wmv3.avi");
    RunOptions inDir;
    inDir.workingDirectory = dir;
    RunResult run = quendra(args, inDir);
    ASSERT_EQ(run.status, 0) << run.err;
    bool wellFormed = false;
    const std::vector<std::vector<std::string>> rows = parseCsv(run.out, &wellFormed);
    EXPECT_TRUE(wellFormed) << run.out;
    ASSERT_EQ(rows.size(), kFormulaNames.size() + 2);
    for (size_t i = 0; i < kFormulaNames.size(); ++i) {
        EXPECT_EQ(rows[1 + i][column(rows[0], "path")], "'" + kFormulaNames[i]);
    }
    const std::vector<std::string>& wmv3 = rows.back();
    EXPECT_EQ(wmv3[column(rows[0], "path")], "wmv3.avi") << "a plain cell is left as it is";
    EXPECT_EQ(wmv3[column(rows[0], "codec_id")], "0x33564D57");
    EXPECT_EQ(wmv3[column(rows[0], "struct_c")], "0x05138987");

    // A language tag is the file's text too: one a terminal would act on has U+FFFD there.
    std::string mkv = quendra_test::readFile(media() + "/language.mkv");
    const std::string tag = "\042\265\234\203fra";  // Matroska's Language, 3 bytes
    ASSERT_NE(mkv.find(tag), std::string::npos);
    mkv.replace(mkv.find(tag), tag.size(), "\042\265\234\203f\033r");
    std::ofstream(dir + "/escape.mkv", std::ios::binary) << mkv;
    RunResult language = quendra({"probe", "--format", "csv", dir + "/escape.mkv"});
    const std::vector<std::vector<std::string>> tracks = parseCsv(language.out, &wellFormed);
    ASSERT_EQ(tracks.size(), 3u) << language.out;
    EXPECT_EQ(tracks[2][column(tracks[0], "language")], "f\357\277\275r") << "U+FFFD, in UTF-8";

    // Through a real spreadsheet, to its own format and back: every cell the text it was.
    const char* ssconvert = "/usr/bin/ssconvert";
    if (access(ssconvert, X_OK) != 0) {
        GTEST_SKIP() << "ssconvert is not installed (Debian's gnumeric): the spreadsheet's side "
                        "is not tested";
    }
    const std::string csv = dir + "/report.csv", xlsx = dir + "/report.xlsx";
    const std::string back = dir + "/back.csv";
    std::ofstream(csv, std::ios::binary) << run.out;
    for (const auto& [from, to] : {std::pair{csv, xlsx}, std::pair{xlsx, back}}) {
        RunResult convert = quendra_test::runProgram({ssconvert, from, to});
        ASSERT_EQ(convert.status, 0) << convert.err;
    }
    const std::vector<std::vector<std::string>> kept =
            parseCsv(quendra_test::readFile(back), &wellFormed, false);
    EXPECT_TRUE(wellFormed);
    ASSERT_EQ(kept.size(), rows.size());
    for (size_t i = 0; i < kFormulaNames.size(); ++i) {
        // A formula would have come back as its value: "x", "2".
        std::string name = kFormulaNames[i];
        std::replace(name.begin(), name.end(), '\r', '\n');  // a line break in a cell is LF
        EXPECT_EQ(kept[1 + i][column(kept[0], "path")], name) << "a name ran as a formula";
    }
    EXPECT_EQ(kept.back()[column(kept[0], "codec_id")], "0x33564D57");
    EXPECT_EQ(kept.back()[column(kept[0], "struct_c")], "0x05138987");
}

TEST(ProbeUsage, BadUsageIsStatus2) {
    for (std::vector<std::string> args : {std::vector<std::string>{"probe"},
                                          {"probe", "--jobs", "1025", "x"},
                                          {"probe", "--jobs", "-1", "x"},
                                          {"probe", "--timeout", "86401", "x"},
                                          {"probe", "--frobnicate", "x"}}) {
        RunResult run = quendra(args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_EQ(quendra_test::splitLines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
