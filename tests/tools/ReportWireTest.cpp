// SPDX-License-Identifier: Apache-2.0
// The report as probe's parser sends it, read by the front end: every whole number is taken at
// its type's bounds, exactly, and refused one past them, whichever field it is in; STRUCT_C is
// eight hex digits, each byte's every value taken.

#include <gtest/gtest.h>

#include <string>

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
    const char* lowest;  // the type's least value, then one below it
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

TEST(ReportWire, EveryWholeNumberIsTakenToItsTypesBoundsAndNoFurther) {
    const Bound bounds[] = {
            {"index", true, "-2147483648", "-2147483649", "2147483647", "2147483648",
             [](const FileReport& r) { return text(r.tracks[0].index); }},
            {"width", true, "0", "-1", "4294967295", "4294967296",
             [](const FileReport& r) { return text(*r.tracks[0].width); }},
            {"height", true, "0", "-1", "4294967295", "4294967296",
             [](const FileReport& r) { return text(*r.tracks[0].height); }},
            {"codec_id", true, "0", "-1", "4294967295", "4294967296",
             [](const FileReport& r) { return text(*r.tracks[0].codecId); }},
            {"bit_rate", true, "-9223372036854775808", "-9223372036854775809",
             "9223372036854775807", "9223372036854775808",
             [](const FileReport& r) { return text(*r.tracks[0].bitRate); }},
            {"sample_rate", true, "-2147483648", "-2147483649", "2147483647", "2147483648",
             [](const FileReport& r) { return text(*r.tracks[0].sampleRate); }},
            {"channels", true, "-2147483648", "-2147483649", "2147483647", "2147483648",
             [](const FileReport& r) { return text(*r.tracks[0].channels); }},
            {"bit_rate", false, "-9223372036854775808", "-9223372036854775809",
             "9223372036854775807", "9223372036854775808",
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

// A whole number the wire takes at its bound is shown as it is by every format, the text format's
// kb/s rounded as any other: nothing a format does with it passes its type's bounds.
TEST(ReportWire, AWholeNumberAtItsBoundIsShownByEveryFormat) {
    const struct {
        const char* sent;
        const char* kilobits;
    } rates[] = {{"9223372036854775807", "9223372036854776 kb/s"},
                 {"-9223372036854775808", "-9223372036854775 kb/s"},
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
