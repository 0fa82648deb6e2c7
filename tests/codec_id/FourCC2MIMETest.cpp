#include <android/log.h>
#include <gtest/gtest.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <quendra.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/CodecId.h"
#include "support/LogCapture.h"

using namespace android;
using quendra_test::CodecId;
using quendra_test::LogCapture;

namespace {

struct Mapping {
    const char* name;
    const char** constant;  // the variable itself, so a test can see or change its current value
    std::vector<CodecId> ids;
};

#define MIME(name) #name, &name

// The identifier table of the mapping, one result per row.
const std::vector<Mapping>& knownMappings() {
    static const std::vector<Mapping> table = {
            {MIME(MEDIA_MIMETYPE_AUDIO_RAW), {0x0001, 0x0003, "lpcm"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_MS_ADPCM), {0x0002}},
            {MIME(MEDIA_MIMETYPE_AUDIO_G711_ALAW), {0x0006}},
            {MIME(MEDIA_MIMETYPE_AUDIO_G711_MLAW), {0x0007}},
            {MIME(MEDIA_MIMETYPE_AUDIO_DVI_IMA_ADPCM), {17}},
            {MIME(MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II), {80}},
            {MIME(MEDIA_MIMETYPE_AUDIO_MPEG), {85}},
            {MIME(MEDIA_MIMETYPE_AUDIO_AC3), {146, 8192}},
            {MIME(MEDIA_MIMETYPE_AUDIO_AAC),
             {255, 5633, "MP4A", "mp4a", "RAAC", "raac", "RACP", "racp"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_WMA), {352, 353, 354, 355}},
            {MIME(MEDIA_MIMETYPE_AUDIO_UNKNOWN), {8193}},
            {MIME(MEDIA_MIMETYPE_AUDIO_VORBIS), {26449, 157519}},
            {MIME(MEDIA_MIMETYPE_AUDIO_FLAC), {61868}},
            {MIME(MEDIA_MIMETYPE_AUDIO_EAC3), {"ec-3"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_AMR_NB), {"samr"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_AMR_WB), {"sawb"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_QCELP), {"sqcp"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_EVRC), {"evrc"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_OPUS), {"Opus"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_RA), {"cook", "sipr"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_APE), {"APE "}},
            {MIME(MEDIA_MIMETYPE_AUDIO_DSD), {"DSD "}},
            {MIME(MEDIA_MIMETYPE_TEXT_SSA), {"SSSA"}},
            {MIME(MEDIA_MIMETYPE_TEXT_ASS), {"SASS"}},
            {MIME(MEDIA_MIMETYPE_TEXT_SUBRIP), {"SSRT"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_AVC), {"AVC1", "avc1", "H264", "h264", "X264", "x264"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_HEVC), {"hev1", "hvc1"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_H263), {"H263", "h263", "S263", "s263"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_H263_SORENSON), {"FLV1"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_MPEG4),
             {"FMP4", "fmp4", "M4S2", "m4s2", "MP4V", "mp4v", "XVID", "xvid"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_MPEG2), {"MPG2", "mpg2"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_MP43), {"MP43", "mp43"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_WMV1), {"WMV1", "wmv1"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_WMV2), {"WMV2", "wmv2"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_WMV3), {"WMV3", "wmv3"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_WVC1), {"vc-1", "WVC1", "wvc1"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_VP8), {"VP80"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_VP9), {"VP90"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_AV1), {"av01"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_RV),
             {"RV10", "rv10", "RV20", "rv20", "RV30", "rv30", "RV40", "rv40"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_UNKNOWN),
             {"3IV2", "3iv2", "CRAM", "cram", "CVID", "cvid", "DIV1", "div1", "DIV2",
              "div2", "DIV3", "div3", "DIV4", "div4", "DIVX", "divx", "DX50", "dx50",
              "flv1", "IV41", "iv41", "IV50", "iv50", "MJPG", "mjpg", "MP41", "mp41",
              "MP42", "mp42", "MPEG", "mpeg", "MPG1", "mpg1", "MPG4", "mpg4", "MSS2",
              "mss2", "RLE ", "rle ", "RMP4", "rmp4", "scr2", "scrn", "SVQ1", "svq1",
              "VP40", "vp40", "VP50", "vp50", "VP6 ", "vp6 ", "VP60", "vp60", "VP61",
              "vp61", "VP62", "vp62", "VP6A", "vp6a", "VP70", "vp70", "WMVA", "wmva"}},
    };
    return table;
}

std::set<uint32_t> knownIds() {
    std::set<uint32_t> ids;
    for (const Mapping& row : knownMappings()) {
        for (const CodecId& id : row.ids) ids.insert(id.value);
    }
    return ids;
}

// Sets a MIME constant to another text for one test, as a platform build with other values
// would, and puts the platform's value back afterwards.
class ScopedMimeValue {
  public:
    ScopedMimeValue(const char** constant, const char* value)
        : mConstant(constant), mSaved(*constant) {
        *mConstant = value;
    }
    ~ScopedMimeValue() { *mConstant = mSaved; }

  private:
    const char** mConstant;
    const char* mSaved;
};

class FourCC2MIMETest : public ::testing::Test {
  protected:
    // Calls the mapping and requires the error line of a miss: exactly one, priority error,
    // the library's tag and its fixed text.
    void expectLoggedMiss(const CodecId& id) {
        SCOPED_TRACE(id.text);
        mLog.clear();
        EXPECT_EQ(FourCC2MIME(id.value), MEDIA_MIMETYPE_UNKNOWN);
        std::vector<quendra_test::LogLine> lines = mLog.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].priority, ANDROID_LOG_ERROR);
        EXPECT_EQ(lines[0].tag, "QuendraLib");
        EXPECT_EQ(lines[0].text, "should not be here.");
    }

    LogCapture mLog;
};

TEST_F(FourCC2MIMETest, TableHasEveryIdentifierOnceAndDistinctConstants) {
    size_t count = 0;
    std::set<const char*> results;
    std::set<std::string> texts;
    for (const Mapping& row : knownMappings()) {
        count += row.ids.size();
        results.insert(*row.constant);
        texts.insert(*row.constant);
    }
    EXPECT_EQ(count, 148u);
    EXPECT_EQ(knownIds().size(), 148u) << "an identifier is listed twice";
    EXPECT_EQ(knownMappings().size(), 41u);
    // Comparing by pointer only tells constants apart when no two share a value.
    results.insert(MEDIA_MIMETYPE_UNKNOWN);
    texts.insert(MEDIA_MIMETYPE_UNKNOWN);
    EXPECT_EQ(results.size(), 42u);
    EXPECT_EQ(texts.size(), 42u);
}

TEST_F(FourCC2MIMETest, EveryKnownIdentifierGivesItsConstantSilently) {
    for (const Mapping& row : knownMappings()) {
        for (const CodecId& id : row.ids) {
            SCOPED_TRACE(id.text + " -> " + row.name);
            EXPECT_EQ(FourCC2MIME(id.value), *row.constant);
        }
    }
    EXPECT_TRUE(mLog.lines().empty()) << "a hit must not log";
}

TEST_F(FourCC2MIMETest, NamedMissesGiveUnknownAndLogOnce) {
    // Tags near known ones, known tags with upper bits set, and codes in the other letter case.
    const std::vector<CodecId> numbers = {0u,      4u,          0x0164u,    0xFFFFFFFFu, 0x674Fu,
                                          0x6750u, 0x6771u,     0x1600u,    0x00FEu,     0x0100u,
                                          0x2002u, 0x00020001u, 0x10000055u};
    const std::vector<CodecId> codes = {"X263", "S264", "vp80", "vp90", "HVC1", "AV01",
                                        "DivX", "Dx50", "OPUS", "opus", "ape ", "VC-1"};
    const CodecId apeWithoutBlank = 0x00455041u;  // "APE" with a zero fourth byte
    std::vector<CodecId> misses = numbers;
    misses.insert(misses.end(), codes.begin(), codes.end());
    misses.push_back(apeWithoutBlank);
    for (const CodecId& id : misses) expectLoggedMiss(id);
}

TEST_F(FourCC2MIMETest, RandomMissesGiveUnknownAndLogOnce) {
    const std::set<uint32_t> known = knownIds();
    std::mt19937 rng(0x51C0DE);
    std::uniform_int_distribution<uint32_t> any;
    for (int i = 0; i < 1000; ++i) {
        uint32_t value = any(rng);
        // Half the sample in the format-tag range, where known values are dense.
        if (i % 2) value &= 0xFFFF;
        if (known.count(value)) continue;
        expectLoggedMiss(value);
    }
}

TEST_F(FourCC2MIMETest, RepeatedMissLogsEveryTime) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FourCC2MIME(0), MEDIA_MIMETYPE_UNKNOWN);
    EXPECT_EQ(mLog.lines().size(), 3u);
    // A miss leaves nothing behind: the next hit is as silent as ever.
    mLog.clear();
    EXPECT_EQ(FourCC2MIME(CodecId("WMV3").value), MEDIA_MIMETYPE_VIDEO_WMV3);
    EXPECT_TRUE(mLog.lines().empty());
}

TEST_F(FourCC2MIMETest, ReturnsTheConstantsCurrentValue) {
    static const char kOtherAvc[] = "video/avc-other";
    static const char kOtherUnknown[] = "application/other";
    EXPECT_EQ(FourCC2MIME(CodecId("avc1").value), MEDIA_MIMETYPE_VIDEO_AVC);
    {
        ScopedMimeValue avc(&MEDIA_MIMETYPE_VIDEO_AVC, kOtherAvc);
        ScopedMimeValue unknown(&MEDIA_MIMETYPE_UNKNOWN, kOtherUnknown);
        EXPECT_EQ(FourCC2MIME(CodecId("avc1").value), kOtherAvc);
        EXPECT_EQ(FourCC2MIME(CodecId("h264").value), kOtherAvc);
        EXPECT_EQ(FourCC2MIME(0), kOtherUnknown);
    }
    EXPECT_EQ(FourCC2MIME(CodecId("avc1").value), MEDIA_MIMETYPE_VIDEO_AVC);
    EXPECT_STREQ(FourCC2MIME(CodecId("avc1").value), "video/avc");
}

}  // namespace
