// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <quendra.h>
#include <string.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "vc1/StructCReference.h"

using android::dec_slm;
using android::enc_slm_bs;
using android::VC1_SL_META;
using quendra_test::fieldsMatch;
using quendra_test::packReference;

namespace {

using Header = std::array<uint8_t, 36>;
using StructC = std::array<uint8_t, 4>;

// Most significant byte first, so 0x4EA1D082 becomes 4E A1 D0 82 and the top bits of the number
// are the first field, profile.
StructC bytesOf(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

std::string hex(const uint8_t* p, size_t n) {
    std::string s;
    // Two digits, a space and the terminating NUL fill the four characters exactly.
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        snprintf(buf, sizeof(buf), "%02X ", p[i]);
        s += buf;
    }
    return s;
}

// Encodes |meta| the way a caller does, on the caller's own record, into a buffer that holds a
// pattern: every one of the 36 bytes must be enc_slm_bs's own (STRUCT_B cleared, not found zero
// by chance), nothing after them may change, and the record must come back as it went in.
Header encode(const VC1_SL_META& meta) {
    // A copy, so that |meta| stays as the yardstick for the comparison after the call.
    VC1_SL_META record = meta;
    std::array<uint8_t, 48> buffer;
    buffer.fill(0xA5);
    EXPECT_EQ(enc_slm_bs(buffer.data(), &record), 36);
    EXPECT_EQ(0, memcmp(&record, &meta, sizeof(meta))) << "enc_slm_bs changed the record";
    for (size_t i = 36; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xA5) << "byte " << i;
    Header out;
    memcpy(out.data(), buffer.data(), out.size());
    return out;
}

// Decodes into a record that holds a pattern, so that every field dec_slm leaves alone shows.
VC1_SL_META decode(StructC in, int width = 640, int height = 480) {
    VC1_SL_META meta;
    // An int32_t field left alone reads 0xA5A5A5A5, which no STRUCT_C field can hold: the widest
    // has five bits and ends at 31.
    memset(&meta, 0xA5, sizeof(meta));
    StructC copy = in;
    EXPECT_EQ(dec_slm(&meta, copy.data(), width, height), 0);
    EXPECT_EQ(copy, in) << "dec_slm changed its input";
    EXPECT_EQ(meta.num_frames, 0xFFFFFF) << "NUMFRAMES unknown until the caller knows it";
    return meta;
}

// The STRUCT_C members, each to be tried on its own.
struct Member {
    const char* name;
    // A pointer to member lets one loop store into any field, as in one.*m.member, without naming
    // it.
    int32_t VC1_SL_META::*member;
};
// Listed from the top bit of STRUCT_C down to the lowest. A field missing here would not be tried
// by WideValuesAreCutToTheirField.
const Member kStructCMembers[] = {
        {"profile", &VC1_SL_META::profile},
        {"frmrtq_postproc", &VC1_SL_META::frmrtq_postproc},
        {"bitrtq_postproc", &VC1_SL_META::bitrtq_postproc},
        {"loopfilter", &VC1_SL_META::loopfilter},
        {"reserved3", &VC1_SL_META::reserved3},
        {"multires", &VC1_SL_META::multires},
        {"reserved4", &VC1_SL_META::reserved4},
        {"fastuvmc", &VC1_SL_META::fastuvmc},
        {"extended_mv", &VC1_SL_META::extended_mv},
        {"dquant", &VC1_SL_META::dquant},
        {"vstransform", &VC1_SL_META::vstransform},
        {"reserved5", &VC1_SL_META::reserved5},
        {"overlap", &VC1_SL_META::overlap},
        {"syncmarker", &VC1_SL_META::syncmarker},
        {"rangered", &VC1_SL_META::rangered},
        {"maxbframes", &VC1_SL_META::maxbframes},
        {"quantizer", &VC1_SL_META::quantizer},
        {"finterpflag", &VC1_SL_META::finterpflag},
        {"reserved6", &VC1_SL_META::reserved6},
};

// Gives 2 + 64 + 2000 = 2066 values. The fixed seed makes a failure come back on the next run.
std::vector<uint32_t> sampleStructC() {
    std::vector<uint32_t> values = {0, 0xFFFFFFFF};
    for (int bit = 0; bit < 32; ++bit) {
        // The lone bit shows where a field lands; its complement shows a field that loses a bit
        // while all its neighbours are set.
        values.push_back(uint32_t{1} << bit);
        values.push_back(~(uint32_t{1} << bit));
    }
    std::mt19937 rng(421);
    for (int i = 0; i < 2000; ++i) values.push_back(rng());
    return values;
}

TEST(SequenceLayer, StructCRoundTripsAndEachFieldLandsInItsMember) {
    for (uint32_t value : sampleStructC()) {
        StructC in = bytesOf(value);
        SCOPED_TRACE(hex(in.data(), 4));
        VC1_SL_META meta = decode(in);
        // A single set bit shows up in exactly one member, so a misplaced field fails here.
        EXPECT_TRUE(fieldsMatch(meta, in.data()));
        Header out = encode(meta);
        EXPECT_EQ(0, memcmp(out.data() + 8, in.data(), 4)) << hex(out.data() + 8, 4);
    }
}

// STRUCT_C runs from all clear through all set to a mixed value, because none of its bits may
// reach the bytes around it. Bytes 8 to 11 are STRUCT_C itself and are not compared here.
TEST(SequenceLayer, HeaderHasItsFixedBytesAndFrameSize) {
    // The first three bytes are the 0xFFFFFF that decode expects in num_frames, in little-endian
    // order.
    const uint8_t kStart[] = {0xFF, 0xFF, 0xFF, 0xC5, 0x04, 0x00, 0x00, 0x00};
    const uint8_t kStructA[] = {0xE0, 0x01, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00};  // 480, 640
    // The 15 elements without an initialiser are zero by the rules of aggregate initialisation.
    const uint8_t kEnd[16] = {0x0C};  // size word 12, then an all-zero STRUCT_B
    for (uint32_t value : {0u, 0xFFFFFFFFu, 0x4EA1D082u}) {
        Header out = encode(decode(bytesOf(value), 640, 480));
        SCOPED_TRACE(hex(out.data(), out.size()));
        EXPECT_EQ(0, memcmp(out.data(), kStart, sizeof(kStart)));
        EXPECT_EQ(0, memcmp(out.data() + 12, kStructA, sizeof(kStructA)));
        EXPECT_EQ(0, memcmp(out.data() + 20, kEnd, sizeof(kEnd)));
    }
}

// dec_slm takes the width first, while the header holds the height first, so swapped sizes fail
// here. The second case has eight different bytes and so pins the byte order too; in the third, -2
// is 0xFFFFFFFE and must appear as FE FF FF FF.
TEST(SequenceLayer, SizesAreWrittenBitForBit) {
    struct Case {
        int width, height;
        std::array<uint8_t, 8> structA;  // VERT_SIZE then HORIZ_SIZE, little-endian
    };
    const Case cases[] = {
            {1920, 1080, {0x38, 0x04, 0, 0, 0x80, 0x07, 0, 0}},
            {0x01020304, 0x0A0B0C0D, {0x0D, 0x0C, 0x0B, 0x0A, 0x04, 0x03, 0x02, 0x01}},
            {-1, -2, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        VC1_SL_META meta = decode(bytesOf(0), c.width, c.height);
        EXPECT_EQ(meta.horiz_size, c.width);
        EXPECT_EQ(meta.vert_size, c.height);
        Header out = encode(meta);
        EXPECT_EQ(0, memcmp(out.data() + 12, c.structA.data(), 8)) << hex(out.data() + 12, 8);
    }
}

// The frame count shares its 32-bit word with the 0xC5 byte on top. In the first case, 0x01000005
// must lose bit 24 and leave 05 00 00; with -1, high bits that leaked through would turn 0xC5 into
// 0xFF.
TEST(SequenceLayer, NumFramesKeepsItsLow24Bits) {
    struct Case {
        int32_t numFrames;
        std::array<uint8_t, 4> start;
    };
    const Case cases[] = {
            {(1 << 24) + 5, {0x05, 0x00, 0x00, 0xC5}},
            {0x123456, {0x56, 0x34, 0x12, 0xC5}},
            {-1, {0xFF, 0xFF, 0xFF, 0xC5}},
            {0, {0x00, 0x00, 0x00, 0xC5}},
    };
    for (const Case& c : cases) {
        VC1_SL_META meta = decode(bytesOf(0));
        meta.num_frames = c.numFrames;
        Header out = encode(meta);
        EXPECT_EQ(0, memcmp(out.data(), c.start.data(), 4)) << hex(out.data(), 4);
    }
}

TEST(SequenceLayer, WideValuesAreCutToTheirField) {
    // PROFILE 19 is written as 3: only its low four bits count.
    VC1_SL_META meta = decode(bytesOf(0x3A5C0F6Bu));
    // The top four bits of 0x3A5C0F6B are 3, so this header already holds the profile that 19 must
    // be cut to.
    Header three = encode(meta);
    meta.profile = 19;
    EXPECT_EQ(encode(meta), three);
    EXPECT_EQ(three[8] >> 4, 3);

    for (const Member& m : kStructCMembers) {
        SCOPED_TRACE(m.name);
        // With -1 a field fills with ones. 0x7FFFFFF0 has its low four bits clear, so of all the
        // fields only the five-bit bitrtq_postproc keeps anything, namely 16. 0x55555555
        // alternates the bits.
        for (int32_t wide : {-1, 0x7FFFFFF0, 0x55555555}) {
            VC1_SL_META one = decode(bytesOf(0));
            one.*m.member = wide;
            Header out = encode(one);
            StructC expected = packReference(one);
            EXPECT_EQ(0, memcmp(out.data() + 8, expected.data(), 4)) << hex(out.data() + 8, 4);
            EXPECT_EQ(out[3], 0xC5);
            // 0xE0 is the low byte of 480, the default height of decode, and the first byte after
            // STRUCT_C.
            EXPECT_EQ(out[12], 0xE0) << "spilled into STRUCT_A";
        }
    }
}

TEST(SequenceLayer, OpaqueWordsAreNeitherWrittenNorRead) {
    VC1_SL_META meta;
    memset(&meta, 0x5A, sizeof(meta));
    StructC in = bytesOf(0xFFFFFFFF);
    dec_slm(&meta, in.data(), 1, 1);
    for (int32_t word : meta.opaque) EXPECT_EQ(static_cast<uint32_t>(word), 0x5A5A5A5Au);

    Header before = encode(meta);
    // Flipping every bit means that any opaque bit with an influence on the header would change
    // it.
    for (int32_t& word : meta.opaque) word = ~word;
    EXPECT_EQ(encode(meta), before);
}

TEST(SequenceLayer, EncodeWritesExactly36Bytes) {
    std::array<uint8_t, 64> buffer;
    buffer.fill(0xEE);
    // All STRUCT_C bits are set, and the 28 guard bytes hold another pattern than the one encode
    // uses.
    VC1_SL_META meta = decode(bytesOf(0xFFFFFFFF));
    EXPECT_EQ(enc_slm_bs(buffer.data(), &meta), 36);
    for (size_t i = 36; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xEE) << "byte " << i;
}

TEST(SequenceLayer, DecodeLeavesItsInputAlone) {
    // The four input bytes sit inside a larger buffer, none of which dec_slm may change.
    std::array<uint8_t, 12> data;
    data.fill(0xEE);
    memcpy(data.data() + 4, bytesOf(0x12345678).data(), 4);
    // Taken before the call, with four guard bytes on either side of the input.
    std::array<uint8_t, 12> copy = data;
    VC1_SL_META meta;
    EXPECT_EQ(dec_slm(&meta, data.data() + 4, 2, 2), 0);
    EXPECT_EQ(data, copy);
    EXPECT_TRUE(fieldsMatch(meta, data.data() + 4));
}

}  // namespace
