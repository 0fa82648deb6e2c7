// SPDX-License-Identifier: Apache-2.0
// probe's report without a process or FFmpeg: the table of its fields, a report with every field
// through the wire and each format, what the front end takes of the parser's strings, and each
// track's verdict.

#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ReportFields.h"
#include "ReportFormats.h"
#include "ReportWire.h"
#include "Text.h"
#include "Verdict.h"

using nlohmann::json;
using quendra_tool::decodeReport;
using quendra_tool::DivxInputs;
using quendra_tool::encodeReport;
using quendra_tool::FieldKind;
using quendra_tool::FieldScope;
using quendra_tool::FieldSelection;
using quendra_tool::FieldSource;
using quendra_tool::FieldValue;
using quendra_tool::FileReport;
using quendra_tool::ReportField;
using quendra_tool::reportFields;
using quendra_tool::reportFormats;
using quendra_tool::TrackReport;
using quendra_tool::Verdict;

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

DivxInputs divxInputs(const std::string& property, bool marker) {
    DivxInputs inputs;
    inputs.property = property;
    inputs.markerPath = "/system/lib/libvelkit.so";
    inputs.markerReadable = marker;
    if (!marker) inputs.markerError = "No such file or directory";
    return inputs;
}

// A report with a value in every field the table has: a DivX track the property switches off,
// under a name that is not UTF-8. Both error and problem are set, as no real file has them, so
// that each shows.
FileReport everyField() {
    FileReport file;
    file.path = "clips/bad\xFE.avi";
    file.container = "avi";
    file.duration = 1.5;
    file.bitRate = 432400;
    file.error = "cannot probe: it is cut short";
    file.problem = "the file is cut short: it ends after 1 frame record";
    TrackReport track;
    track.index = 3;
    track.kind = "video";
    track.codecId = 0x58564944;  // "DIVX"
    track.mime = "video/x-unknown";
    track.miss = false;
    track.divxSupported = false;
    track.divxInputs = divxInputs("True", true);
    track.structC = quendra_tool::rcv::StructC{0x4F, 0xF9, 0x1A, 0x11};
    track.width = 640;
    track.height = 480;
    track.codec = "mpeg4";
    track.frameRate = 29.97002997002997;
    track.sampleRate = 22050;
    track.channels = 2;
    track.duration = 1.25;
    track.bitRate = 64000;
    track.language = "fra";
    file.tracks.push_back(track);
    return file;
}

// What each field of everyField() is in JSON, in CSV and in text: the test's own reading,
// written out by hand.
struct Expected {
    json inJson;
    std::string inCsv;
};
const std::map<std::string, Expected>& expected() {
    static const std::map<std::string, Expected> fields = {
            {"path",
             {"clips/bad" + std::string(kReplacement) + ".avi",
              "clips/bad" + std::string(kReplacement) + ".avi"}},
            {"container", {"avi", "avi"}},
            {"file_duration", {1.5, "1.500000"}},
            {"file_bit_rate", {432400, "432400"}},
            {"error", {"cannot probe: it is cut short", "cannot probe: it is cut short"}},
            {"problem",
             {"the file is cut short: it ends after 1 frame record",
              "the file is cut short: it ends after 1 frame record"}},
            {"index", {3, "3"}},
            {"kind", {"video", "video"}},
            {"verdict", {"divx-property", "divx-property"}},
            {"codec_id", {0x58564944, "0x58564944"}},
            {"fourcc", {"DIVX", "DIVX"}},
            {"mime", {"video/x-unknown", "video/x-unknown"}},
            {"miss", {false, "false"}},
            {"divx_supported", {false, "false"}},
            {"divx_inputs",
             {"property \"True\", marker readable at /system/lib/libvelkit.so",
              "property \"True\", marker readable at /system/lib/libvelkit.so"}},
            {"struct_c", {"4FF91A11", "0x4FF91A11"}},
            {"width", {640, "640"}},
            {"height", {480, "480"}},
            {"codec", {"mpeg4", "mpeg4"}},
            {"frame_rate", {29.97002997002997, "29.97002997002997"}},
            {"sample_rate", {22050, "22050"}},
            {"channels", {2, "2"}},
            {"duration", {1.25, "1.250000"}},
            {"bit_rate", {64000, "64000"}},
            {"language", {"fra", "fra"}},
    };
    return fields;
}

bool isNull(const FieldValue& value) {
    return std::holds_alternative<std::monostate>(value);
}

FieldValue valueIn(const ReportField& field, const FileReport& file) {
    return field.of(file, file.tracks.empty() ? nullptr : &file.tracks[0]);
}

std::string written(const char* format, const FileReport& file,
                    const FieldSelection& fields = FieldSelection::all()) {
    auto writer = quendra_tool::findReportFormat(format)->make(fields);
    return writer->begin() + writer->file(file);
}

// RFC 4180 read back, for what the CSV writer makes: a quoted cell may hold commas, quotes and
// line ends.
std::vector<std::vector<std::string>> csvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
            cell += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            rows.back().push_back(cell);
            cell.clear();
        } else if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.back().push_back(cell);
            cell.clear();
            rows.emplace_back();
            ++i;
        } else {
            cell += c;
        }
    }
    rows.pop_back();  // after the last CRLF
    return rows;
}

// Each row of a CSV report under its header's names.
std::vector<std::map<std::string, std::string>> csvByName(const std::string& text) {
    const std::vector<std::vector<std::string>> rows = csvRows(text);
    std::vector<std::map<std::string, std::string>> named;
    for (size_t r = 1; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].size(), rows[0].size()) << "row " << r;
        std::map<std::string, std::string> row;
        for (size_t c = 0; c < rows[r].size() && c < rows[0].size(); ++c) {
            row[rows[0][c]] = rows[r][c];
        }
        named.push_back(row);
    }
    return named;
}

TEST(ReportFields, TheTableHoldsEachFieldOnceFilesFirst) {
    std::set<std::string> names, fileKeys, trackKeys;
    bool tracksBegun = false;
    for (const ReportField& field : reportFields()) {
        SCOPED_TRACE(field.name);
        EXPECT_TRUE(names.insert(field.name).second) << "a name twice";
        EXPECT_TRUE(
                (field.scope == FieldScope::kFile ? fileKeys : trackKeys).insert(field.key).second)
                << "a key twice in one object";
        // CSV writes a track's row as its file's cells, then its own.
        if (field.scope == FieldScope::kTrack) tracksBegun = true;
        EXPECT_FALSE(tracksBegun && field.scope == FieldScope::kFile)
                << "a file's field among tracks'";
        // A field has the reader of its scope, and the wire can set what the parser sends.
        const bool file = field.scope == FieldScope::kFile;
        EXPECT_EQ(field.access.ofFile != nullptr, file);
        EXPECT_EQ(field.access.ofTrack != nullptr, !file);
        if (field.source == FieldSource::kParser) {
            EXPECT_TRUE(file ? field.access.setFile != nullptr : field.access.setTrack != nullptr);
        }
        EXPECT_NE(field.text.show, nullptr);
        EXPECT_LE(strlen(field.name), 15u) << "--fields help's column";
        EXPECT_LE(strlen(field.help), 80u - 23) << "--fields help's line";
    }
    EXPECT_EQ(names.count("verdict"), 1u);
}

// Every field the table has, through encode and decode and then each format, compared field by
// field with what the test expects of it. A field added to the table and not here fails.
TEST(ReportFields, AReportWithEveryFieldComesThroughTheWireAndEveryFormat) {
    const FileReport sent = everyField();
    std::set<std::string> names;
    for (const ReportField& field : reportFields()) {
        names.insert(field.name);
        EXPECT_FALSE(isNull(valueIn(field, sent))) << field.name << " has no value here";
    }
    std::set<std::string> covered;
    for (const auto& [name, value] : expected()) covered.insert(name);
    EXPECT_EQ(covered, names) << "the test's expectations and the table disagree";

    // Across the wire goes what the parser finds, never what the front end adds itself.
    quendra_tool::Result<FileReport> got = decodeReport(encodeReport(sent));
    ASSERT_TRUE(got) << got.reason();
    for (const ReportField& field : reportFields()) {
        SCOPED_TRACE(field.name);
        const FieldValue before = valueIn(field, sent), after = valueIn(field, *got);
        if (field.source == FieldSource::kParser) {
            EXPECT_EQ(after, before);
        } else if (field.name != std::string("verdict") && field.name != std::string("fourcc")) {
            EXPECT_TRUE(isNull(after) || after == FieldValue(std::string())) << "it crossed";
        }
    }
    EXPECT_EQ(got->path, "");

    // The front end's own, added back: the report as probe prints it.
    FileReport shown = *got;
    shown.path = sent.path;
    shown.tracks[0].mime = sent.tracks[0].mime;
    shown.tracks[0].miss = sent.tracks[0].miss;
    shown.tracks[0].divxSupported = sent.tracks[0].divxSupported;
    shown.tracks[0].divxInputs = sent.tracks[0].divxInputs;

    const json object = json::parse(written("json", shown));
    const json& track = object["tracks"][0];
    for (const ReportField& field : reportFields()) {
        SCOPED_TRACE(field.name);
        const json& in = field.scope == FieldScope::kFile ? object : track;
        ASSERT_TRUE(in.contains(field.key));
        EXPECT_EQ(in[field.key], expected().at(field.name).inJson);
    }
    EXPECT_EQ(object["path_bytes"], "Y2xpcHMvYmFk/i5hdmk=") << "the name's own bytes";
    EXPECT_EQ(object.size(), 8u) << object.dump() << ": the file's fields, path_bytes, tracks";
    EXPECT_EQ(track.size(), expected().size() - 6) << track.dump();

    const auto rows = csvByName(written("csv", shown));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size(), expected().size());
    for (const auto& [name, value] : expected()) {
        EXPECT_EQ(rows[0].at(name), value.inCsv) << name;
    }

    EXPECT_EQ(written("text", shown),
              "'clips/bad'$'\\376''.avi'  (avi)  1.500 s  432 kb/s: cannot probe: it is cut short\n"
              "  3   video     divx-property  0x58564944  \"DIVX\"  video/x-unknown  divx not "
              "supported (property \"True\", marker readable at /system/lib/libvelkit.so)  "
              "STRUCT_C 4FF91A11  640x480  mpeg4  29.97 fps  22050 Hz  2 channels  1.250 s  "
              "64 kb/s  fra\n"
              "  the file is cut short: it ends after 1 frame record\n");
}

// A field the table has is null where it does not apply, never left out; a file that could not
// be probed is a record like any other.
TEST(ReportFields, AFieldWithNoValueIsNullNeverLeftOut) {
    FileReport failed;
    failed.path = "clips/x.avi";
    failed.error = "cannot probe: the file is empty";
    FileReport audio;
    audio.path = "clips/a.wav";
    audio.container = "wav";
    TrackReport track;
    track.kind = "audio";
    audio.tracks.push_back(track);
    for (const FileReport& file : {failed, audio}) {
        SCOPED_TRACE(file.path);
        const json object = json::parse(written("json", file));
        for (const ReportField& field : reportFields()) {
            if (field.scope == FieldScope::kFile) {
                EXPECT_TRUE(object.contains(field.key)) << field.name;
                continue;
            }
            for (const json& entry : object["tracks"]) {
                EXPECT_TRUE(entry.contains(field.key)) << field.name;
            }
        }
        EXPECT_TRUE(object["path_bytes"].is_null());
        const auto rows = csvByName(written("csv", file));
        ASSERT_EQ(rows.size(), 1u) << "one row for a file with no tracks, one for a track";
        EXPECT_EQ(rows[0].size(), reportFields().size());
    }
    EXPECT_EQ(json::parse(written("json", failed))["tracks"], json::array());
    EXPECT_TRUE(json::parse(written("json", failed))["container"].is_null());
    EXPECT_EQ(written("text", failed), "clips/x.avi: cannot probe: the file is empty\n");
    EXPECT_EQ(written("text", audio),
              "clips/a.wav  (wav)\n  0   audio     container      none"
              "        -\n");
}

// --fields: names from the table, in every format, in the table's order.
TEST(ReportFields, FieldsChooseWhatEveryFormatShows) {
    quendra_tool::Result<FieldSelection> chosen = FieldSelection::parse("miss,codec,mime,miss");
    ASSERT_TRUE(chosen) << chosen.reason();
    std::vector<std::string> names;
    for (const ReportField* field : chosen->fields) names.push_back(field->name);
    EXPECT_EQ(names, (std::vector<std::string>{"mime", "miss", "codec"}));

    const FileReport file = everyField();
    const json object = json::parse(written("json", file, *chosen));
    EXPECT_EQ(object, json::parse(R"({"tracks":[{"mime":"video/x-unknown","miss":false,)"
                                  R"("codec":"mpeg4"}]})"));
    EXPECT_EQ(written("csv", file, *chosen), "mime,miss,codec\r\nvideo/x-unknown,false,mpeg4\r\n");
    // Text heads each file's tracks with its path, chosen or not, as ripgrep heads a file's
    // lines with its name: without it, one file's tracks would run into the next file's.
    FileReport second = file;
    second.path = "clips/b.avi";
    auto writer = quendra_tool::findReportFormat("text")->make(*chosen);
    EXPECT_EQ(writer->file(file) + writer->file(second),
              "'clips/bad'$'\\376''.avi'\n  video/x-unknown  mpeg4\n"
              "clips/b.avi\n  video/x-unknown  mpeg4\n");

    // A file's fields alone: no tracks in JSON, a row per file in CSV.
    quendra_tool::Result<FieldSelection> own = FieldSelection::parse("path,container");
    ASSERT_TRUE(own);
    FileReport plain = file;
    plain.path = "clips/a.avi";
    EXPECT_EQ(written("json", plain, *own),
              "{\"path\":\"clips/a.avi\",\"path_bytes\":null,\"container\":\"avi\"}\n");
    EXPECT_EQ(written("csv", plain, *own), "path,container\r\nclips/a.avi,avi\r\n");
    quendra_tool::Result<FieldSelection> container = FieldSelection::parse("container");
    ASSERT_TRUE(container);
    EXPECT_EQ(written("text", plain, *container), "clips/a.avi  (avi)\n");

    for (const char* wrong : {"", "codec,", "codecs", "Codec", "codec mime", "file_duration,x"}) {
        quendra_tool::Result<FieldSelection> refused = FieldSelection::parse(wrong);
        EXPECT_FALSE(refused) << wrong;
        if (!refused) {
            EXPECT_NE(refused.reason().find("is not a field"), std::string::npos);
        }
    }
}

// A report as a compromised parser could send it, each string field at a time: what the front
// end keeps is printable UTF-8 on one line, bounded, whatever was sent.
TEST(ReportWire, EveryStringTheParserSendsIsMadePrintableAndBounded) {
    const std::string megabyte(1000000, 'x');
    struct Sent {
        const char* what;
        std::string json;  // the string as JSON writes it
        std::string kept;  // what the front end holds of it, where the test says
    };
    const Sent sent[] = {
            {"an escape sequence", R"("\u001b]0;owned\u0007\u001b[2J")",
             std::string(kReplacement) + "]0;owned" + kReplacement + kReplacement + "[2J"},
            {"a line that forges another file's", R"("x\n/etc/passwd  (avi)\r\n")",
             "x" + std::string(kReplacement) + "/etc/passwd  (avi)" + kReplacement + kReplacement},
            {"a C1 control, CSI", R"("a\u009b31mb")", "a" + std::string(kReplacement) + "31mb"},
            {"a tab and DEL", R"("a\tb\u007f")",
             "a" + std::string(kReplacement) + "b" + kReplacement},
            {"a megabyte", "\"" + megabyte + "\"",
             std::string(quendra_tool::kMaxFieldText, 'x') + "\xE2\x80\xA6"},
            {"plain UTF-8", R"("caf\u00e9 \u65e5\u672c")", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC"},
    };
    size_t strings = 0;
    for (const ReportField& field : reportFields()) {
        const bool text = field.kind == FieldKind::kText || field.kind == FieldKind::kName;
        if (field.source != FieldSource::kParser || !text) continue;
        ++strings;
        for (const Sent& s : sent) {
            SCOPED_TRACE(std::string(field.name) + ": " + s.what);
            json report = json::parse(R"({"tracks":[{"index":0,"kind":"video"}]})");
            json& in = field.scope == FieldScope::kFile ? report : report["tracks"][0];
            in[field.key] = json::parse(s.json);
            quendra_tool::Result<FileReport> got = decodeReport(report.dump());
            ASSERT_TRUE(got) << got.reason();
            const FieldValue value = valueIn(field, *got);
            ASSERT_TRUE(std::holds_alternative<std::string>(value));
            const std::string& kept = std::get<std::string>(value);
            EXPECT_EQ(kept, s.kept);
            EXPECT_TRUE(quendra_tool::isValidUtf8(kept));
            EXPECT_LE(kept.size(), quendra_tool::kMaxFieldText + 3);
        }
    }
    EXPECT_EQ(strings, 6u) << "container, error, problem, kind, codec, language";

    // Bytes that are not UTF-8 do not read as JSON at all: the report is refused.
    quendra_tool::Result<FileReport> raw = decodeReport("{\"container\":\"a\xFF\",\"tracks\":[]}");
    EXPECT_FALSE(raw);
    EXPECT_NE(raw.reason().find("a report that does not read"), std::string::npos) << raw.reason();
    for (char c : raw.reason()) EXPECT_FALSE(static_cast<unsigned char>(c) >= 0x80 || c < 0x20);
}

// What the parser finds of a container's strings that are not UTF-8 crosses as U+FFFD, as ffprobe
// shows such a byte, instead of losing it.
TEST(ReportWire, AByteThatIsNotUtf8CrossesAsTheReplacementCharacter) {
    FileReport found;
    found.container = "avi";
    TrackReport track;
    track.kind = "audio";
    track.language = "f\xFFr";
    found.tracks.push_back(track);
    quendra_tool::Result<FileReport> got = decodeReport(encodeReport(found));
    ASSERT_TRUE(got) << got.reason();
    EXPECT_EQ(got->tracks[0].language, "f" + std::string(kReplacement) + "r");
}

// Values the report cannot hold, or that are outside their field, are refused, each naming its
// field.
TEST(ReportWire, AValueOutOfItsFieldsRangeIsRefused) {
    const struct {
        const char* track;
        const char* reason;
    } cases[] = {
            {R"({"index":1e300,"kind":"video"})", "index: not a whole number"},
            {R"({"index":0,"kind":"video","width":4294967296})", "width: too large"},
            {R"({"index":-2147483649,"kind":"video"})", "index: below 0"},
            {R"({"index":0,"kind":"audio","channels":-2147483648})", "channels: not above 0"},
            {R"({"index":0,"kind":"audio","sample_rate":4294967296})", "sample_rate: too large"},
            {R"({"index":0,"kind":"video","struct_c":"0102030405"})",
             "struct_c: \"0102030405\" is not STRUCT_C"},
            {R"({"index":0,"kind":"video","struct_c":7})", "struct_c: not text"},
            {R"({"index":0,"kind":7})", "kind: not text"},
            {R"({"kind":"video"})", "no index"},
            {R"({"index":0,"kind":"video","duration":"long"})", "duration: not a number"},
            {R"({"index":0,"kind":"video","codec_id":18446744073709551615})",
             "codec_id: too large"},
            {R"({"index":0,"kind":"video","extra":[[[1]]]})", "nested too deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track);
        quendra_tool::Result<FileReport> got =
                decodeReport(std::string(R"({"container":"avi","tracks":[)") + c.track + "]}");
        ASSERT_FALSE(got);
        EXPECT_NE(got.reason().find(c.reason), std::string::npos) << got.reason();
    }
}

// Each track's answer to "would a device take it", from what the library said.
TEST(Verdict, EachTrackHasOneAnswerAndItsReason) {
    struct Case {
        const char* name;
        TrackReport track;
        std::optional<Verdict> verdict;
    };
    auto asked = [](std::optional<uint32_t> id, bool miss, std::optional<bool> divx,
                    std::optional<DivxInputs> inputs = std::nullopt) {
        TrackReport track;
        track.codecId = id;
        if (id) {
            track.mime = "x";
            track.miss = miss;
        }
        track.divxSupported = divx;
        track.divxInputs = inputs;
        return track;
    };
    TrackReport notAsked;
    notAsked.codecId = 0x31637661;
    const Case cases[] = {
            {"a known identifier", asked(0x31637661, false, std::nullopt), Verdict::kRecognised},
            {"a miss", asked(0, true, std::nullopt), Verdict::kUnrecognised},
            {"DivX supported", asked(0x58564944, false, true, divxInputs("NotSet", true)),
             Verdict::kRecognised},
            {"DivX off by the property", asked(0x58564944, false, false, divxInputs("true!", true)),
             Verdict::kDivxProperty},
            {"the property first, even with no marker",
             asked(0x58564944, false, false, divxInputs("TRUE", false)), Verdict::kDivxProperty},
            {"no marker", asked(0x58564944, false, false, divxInputs("maybe", false)),
             Verdict::kDivxMarker},
            {"no identifier stored", asked(std::nullopt, false, std::nullopt), Verdict::kContainer},
            {"the library not yet asked", notAsked, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quendra_tool::verdictOf(c.track), c.verdict) << c.name;
    }

    // --refused keeps the tracks a device refuses, and a file that failed.
    FileReport file;
    file.tracks = {cases[0].track, cases[1].track, cases[3].track, cases[5].track, cases[6].track};
    EXPECT_TRUE(quendra_tool::keepRefused(&file));
    ASSERT_EQ(file.tracks.size(), 3u);
    EXPECT_EQ(quendra_tool::verdictOf(file.tracks[0]), Verdict::kUnrecognised);
    FileReport taken;
    taken.tracks = {cases[0].track, cases[6].track};
    EXPECT_FALSE(quendra_tool::keepRefused(&taken));
    FileReport failed;
    failed.error = "cannot probe: the file is empty";
    EXPECT_TRUE(quendra_tool::keepRefused(&failed));
}

TEST(ReportFormats, EachFormatHasAWriterAndADistinctName) {
    std::set<std::string> names;
    for (const auto& format : reportFormats()) {
        EXPECT_TRUE(names.insert(format.name).second) << format.name;
        EXPECT_NE(format.make(FieldSelection::all()), nullptr) << format.name;
    }
    EXPECT_EQ(std::string(reportFormats().front().name), "text") << "the default first";
}

}  // namespace
