// SPDX-License-Identifier: Apache-2.0
#include <android/log.h>
#include <gtest/gtest.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <quendra.h>

#include <deque>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/CodecId.h"
#include "support/KnownMappings.h"
#include "support/LogCapture.h"

using namespace android;
using quendra_test::CodecId;
using quendra_test::knownIds;
using quendra_test::knownMappings;
using quendra_test::LogCapture;
using quendra_test::Mapping;

namespace {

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

TEST_F(FourCC2MIMETest, EveryConstantIsReadAtTheTimeOfTheCall) {
    // Every path runs once first, so a value kept from an earlier call would show after the swap.
    for (const Mapping& row : knownMappings()) {
        for (const CodecId& id : row.ids) FourCC2MIME(id.value);
    }
    FourCC2MIME(0);

    std::deque<std::string> texts;  // stable addresses for the swapped values
    std::deque<ScopedMimeValue> swaps;
    for (const Mapping& row : knownMappings()) {
        texts.push_back(std::string("swapped/") + row.name);
        swaps.emplace_back(row.constant, texts.back().c_str());
    }
    texts.push_back("swapped/MEDIA_MIMETYPE_UNKNOWN");
    swaps.emplace_back(&MEDIA_MIMETYPE_UNKNOWN, texts.back().c_str());

    size_t i = 0;
    for (const Mapping& row : knownMappings()) {
        for (const CodecId& id : row.ids) {
            SCOPED_TRACE(id.text + " -> " + row.name);
            EXPECT_EQ(FourCC2MIME(id.value), texts[i].c_str());
        }
        ++i;
    }
    EXPECT_EQ(FourCC2MIME(0), texts.back().c_str());
}

}  // namespace
