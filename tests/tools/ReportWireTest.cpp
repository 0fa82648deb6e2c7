// SPDX-License-Identifier: Apache-2.0
// The report as probe's parser sends it, read by the front end: every number is taken to the
// bounds of its field, exactly, and refused one past them, whichever field it is in; STRUCT_C is
// eight hex digits, each byte's every value taken.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ReportFormats.h"
#include "ReportWire.h"

using quendra_tool::decodeReport;
using quendra_tool::FieldSelection;
using quendra_tool::FileReport;
using quendra_tool::Result;

namespace {

// A report of one video track, with |file| and |track| added to the file's and the track's
// fields (a JSON object's last value for a name is the one read).
std::string report(const std::string& file, const std::string& track) {
    return R"({"container":"avi",)" + file +
           R"("tracks":[{"index":0,"kind":"video","width":16,"height":16,)" + track +
           R"("codec":"wmv3"}]})";
}

struct Bound {
    const char* field;
    bool inTrack;
    const char* lowest;  // the field's least value, then one below it
    const char* belowLowest;
    const char* highest;  // its greatest, then one above it
    const char* aboveHighest;
    // The value read back, as text, to compare with the bound sent.
    std::string (*read)(const FileReport&);
};

template <typename T>
std::string text(const T& value) {
    return std::to_string(value);
}

// A whole number's bounds are its type's where the field takes every value of it (a size, as the
// container stores it), and otherwise what FFmpeg's field holds where the parser sends it: a
// track's index counts from 0, and a rate or a count is sent only above 0, as ffprobe shows a
// bit rate only there. So -2147483648 channels, which a format would show as a count, is
// refused.
TEST(ReportWire, EveryWholeNumberIsTakenToItsFieldsBoundsAndNoFurther) {
    const Bound bounds[] = {
            {"index", true, "0", "-1", "2147483647", "2147483648",
             [](const FileReport& r) { return text(r.tracks[0].index); }},
            {"width", true, "0", "-1", "4294967295", "4294967296",
             [](const FileReport& r) { return text(*r.tracks[0].width); }},
            {"height", true, "0", "-1", "4294967295", "4294967296",
             [](const FileReport& r) { return text(*r.tracks[0].height); }},
            {"codec_id", true, "0", "-1", "4294967295", "4294967296",
             [](const FileReport& r) { return text(*r.tracks[0].codecId); }},
            {"bit_rate", true, "1", "0", "9223372036854775807", "9223372036854775808",
             [](const FileReport& r) { return text(*r.tracks[0].bitRate); }},
            {"sample_rate", true, "1", "0", "2147483647", "2147483648",
             [](const FileReport& r) { return text(*r.tracks[0].sampleRate); }},
            {"channels", true, "1", "0", "2147483647", "2147483648",
             [](const FileReport& r) { return text(*r.tracks[0].channels); }},
            {"bit_rate", false, "1", "0", "9223372036854775807", "9223372036854775808",
             [](const FileReport& r) { return text(*r.bitRate); }},
    };
    for (const Bound& b : bounds) {
        auto send = [&b](const char* value) {
            const std::string field = std::string("\"") + b.field + "\":" + value + ",";
            return decodeReport(b.inTrack ? report("", field) : report(field, ""));
        };
        for (const char* taken : {b.lowest, b.highest}) {
            SCOPED_TRACE(std::string(b.inTrack ? "track " : "file ") + b.field + " " + taken);
            Result<FileReport> decoded = send(taken);
            ASSERT_TRUE(decoded) << decoded.reason();
            EXPECT_EQ(b.read(*decoded), taken);
        }
        for (const char* refused : {b.belowLowest, b.aboveHighest}) {
            SCOPED_TRACE(std::string(b.inTrack ? "track " : "file ") + b.field + " " + refused);
            Result<FileReport> decoded = send(refused);
            EXPECT_FALSE(decoded) << "taken as " << b.read(*decoded);
        }
        // The type's least value, where it is not the field's, is refused too.
        if (std::string(b.lowest) != "0") {
            for (const char* refused : {"-2147483648", "-9223372036854775808"}) {
                SCOPED_TRACE(std::string(b.field) + " " + refused);
                EXPECT_FALSE(send(refused));
            }
        }
    }

    // STRUCT_C's four bytes, each from 00 to FF in any place; any other length or digit, or the
    // bytes as numbers, refused.
    for (int at = 0; at < 4; ++at) {
        auto structC = [at](const char* value) {
            std::string digits;
            for (int i = 0; i < 4; ++i) digits += i == at ? value : "07";
            return decodeReport(report("", "\"struct_c\":\"" + digits + "\","));
        };
        SCOPED_TRACE("STRUCT_C byte " + std::to_string(at));
        for (const char* taken : {"00", "FF"}) {
            Result<FileReport> decoded = structC(taken);
            ASSERT_TRUE(decoded) << decoded.reason();
            EXPECT_EQ((*decoded->tracks[0].structC)[at], taken[0] == 'F' ? 255 : 0);
        }
        for (const char* refused : {"0", "100", "GG", "-1"})
            EXPECT_FALSE(structC(refused)) << refused;
    }
    EXPECT_FALSE(decodeReport(report("", R"("struct_c":[7,7,7,7],)")));
}

// A number that is not whole is held to its field as well: a frame rate is sent only above 0,
// as FfmpegInput sends avg_frame_rate only where it is known; a duration may be any number, as
// ffprobe shows a negative one that a demuxer gives.
TEST(ReportWire, EveryNumberThatIsNotWholeIsHeldToItsField) {
    const struct {
        const char* field;
        bool inTrack;
        std::vector<const char*> taken, refused;
        std::optional<double> (*read)(const FileReport&);
    } fields[] = {
            {"frame_rate",
             true,
             {"29.97", "1e-300", "1e300"},
             {"0", "-0.0", "-25", "-1e300"},
             [](const FileReport& r) { return r.tracks[0].frameRate; }},
            {"duration",
             true,
             {"0", "-1.5", "1e300", "-1e300"},
             {},
             [](const FileReport& r) { return r.tracks[0].duration; }},
            {"duration",
             false,
             {"0", "-1.5", "1e300", "-1e300"},
             {},
             [](const FileReport& r) { return r.duration; }},
    };
    for (const auto& f : fields) {
        auto send = [&f](const char* value) {
            const std::string field = std::string("\"") + f.field + "\":" + value + ",";
            return decodeReport(f.inTrack ? report("", field) : report(field, ""));
        };
        for (const char* taken : f.taken) {
            SCOPED_TRACE(std::string(f.inTrack ? "track " : "file ") + f.field + " " + taken);
            Result<FileReport> decoded = send(taken);
            ASSERT_TRUE(decoded) << decoded.reason();
            EXPECT_EQ(f.read(*decoded), std::stod(taken));
        }
        for (const char* refused : f.refused) {
            SCOPED_TRACE(std::string(f.inTrack ? "track " : "file ") + f.field + " " + refused);
            Result<FileReport> decoded = send(refused);
            EXPECT_FALSE(decoded) << "taken as " << *f.read(*decoded);
        }
    }
}

// A whole number the wire takes at its bound is shown as it is by every format, the text format's
// kb/s rounded as any other: nothing a format does with it passes its type's bounds.
TEST(ReportWire, AWholeNumberAtItsBoundIsShownByEveryFormat) {
    const struct {
        const char* sent;
        const char* kilobits;
    } rates[] = {{"9223372036854775807", "9223372036854776 kb/s"},
                 {"499", "0 kb/s"},
                 {"1499", "1 kb/s"},
                 {"1500", "2 kb/s"}};
    for (const auto& rate : rates) {
        SCOPED_TRACE(rate.sent);
        const std::string field = std::string("\"bit_rate\":") + rate.sent + ",";
        Result<FileReport> decoded = decodeReport(report(field, field));
        ASSERT_TRUE(decoded) << decoded.reason();
        for (const quendra_tool::ReportFormat& format : quendra_tool::reportFormats()) {
            SCOPED_TRACE(format.name);
            const std::string shown = format.make(FieldSelection::all())->file(*decoded);
            if (std::string(format.name) == "text") {
                const std::string head = shown.substr(0, shown.find('\n'));
                EXPECT_NE(head.find(rate.kilobits), std::string::npos) << shown;
                EXPECT_NE(shown.find(rate.kilobits, head.size()), std::string::npos) << shown;
            } else {
                const size_t first = shown.find(rate.sent);
                ASSERT_NE(first, std::string::npos) << shown;
                EXPECT_NE(shown.find(rate.sent, first + 1), std::string::npos) << shown;
            }
        }
    }
}

}  // namespace
