// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <quendra.h>
#include <stddef.h>

namespace {

// VC1_SL_META crosses the library's interface: 28 consecutive, naturally aligned 32-bit words.
TEST(RecordLayout, Vc1SequenceLayerRecordIs28WordsInOrder) {
    using android::VC1_SL_META;
// The index is written by hand as the expected position in 32-bit words, while offset and size
// come from the compiler, so the two can disagree.
#define WORD(member, index) \
    { #member, offsetof(VC1_SL_META, member), sizeof(VC1_SL_META::member), index }
    struct Word {
        const char* name;
        size_t offset, size;
        int index;
    };
    const Word words[] = {
            WORD(num_frames, 0),       WORD(vert_size, 1),   WORD(horiz_size, 2),
            WORD(opaque, 3),           WORD(profile, 9),     WORD(frmrtq_postproc, 10),
            WORD(bitrtq_postproc, 11), WORD(loopfilter, 12), WORD(reserved3, 13),
            WORD(multires, 14),        WORD(reserved4, 15),  WORD(fastuvmc, 16),
            WORD(extended_mv, 17),     WORD(dquant, 18),     WORD(vstransform, 19),
            WORD(reserved5, 20),       WORD(overlap, 21),    WORD(syncmarker, 22),
            WORD(rangered, 23),        WORD(maxbframes, 24), WORD(quantizer, 25),
            WORD(finterpflag, 26),     WORD(reserved6, 27),
    };
#undef WORD
    for (const Word& w : words) {
        SCOPED_TRACE(w.name);
        // Index 24, maxbframes, must lie at byte 96; a member inserted earlier would shift it.
        EXPECT_EQ(w.offset, 4u * w.index);
        // The opaque member fills words 3 to 8, six words or 24 bytes, which is why profile
        // follows at index 9.
        EXPECT_EQ(w.size, w.index == 3 ? 24u : 4u);
    }
    // 28 words of 4 bytes; this also catches a member appended after reserved6, which the table
    // would miss.
    EXPECT_EQ(sizeof(VC1_SL_META), 112u);
    EXPECT_EQ(alignof(VC1_SL_META), 4u);
}

}  // namespace
