// SPDX-License-Identifier: Apache-2.0
#include <quendra.h>
#include <quendra_internal/SequenceLayer.h>
#include <string.h>

namespace android {
namespace {

// STRUCT_C of the Simple and Main profiles (SMPTE 421M, Annex J): the fields in the order they are
// sent, from the most significant bit of byte 0 on. Unpacking and packing both walk this one
// table, so the two directions cannot disagree about a position or a width.
struct StructCField {
    int32_t VC1_SL_META::*member;
    unsigned width;
};

constexpr StructCField kStructC[] = {
        {&VC1_SL_META::profile, 4},          // PROFILE
        {&VC1_SL_META::frmrtq_postproc, 3},  // FRMRTQ_POSTPROC
        {&VC1_SL_META::bitrtq_postproc, 5},  // BITRTQ_POSTPROC, across the byte 0/1 boundary
        {&VC1_SL_META::loopfilter, 1},       // LOOPFILTER
        {&VC1_SL_META::reserved3, 1},        // reserved
        {&VC1_SL_META::multires, 1},         // MULTIRES
        {&VC1_SL_META::reserved4, 1},        // reserved
        {&VC1_SL_META::fastuvmc, 1},         // FASTUVMC
        {&VC1_SL_META::extended_mv, 1},      // EXTENDED_MV
        {&VC1_SL_META::dquant, 2},           // DQUANT
        {&VC1_SL_META::vstransform, 1},      // VSTRANSFORM
        {&VC1_SL_META::reserved5, 1},        // reserved
        {&VC1_SL_META::overlap, 1},          // OVERLAP
        {&VC1_SL_META::syncmarker, 1},       // SYNCMARKER
        {&VC1_SL_META::rangered, 1},         // RANGERED
        {&VC1_SL_META::maxbframes, 3},       // MAXBFRAMES
        {&VC1_SL_META::quantizer, 2},        // QUANTIZER
        {&VC1_SL_META::finterpflag, 1},      // FINTERPFLAG
        {&VC1_SL_META::reserved6, 1},        // reserved
};

constexpr unsigned structCBits() {
    unsigned bits = 0;
    for (const StructCField& field : kStructC) bits += field.width;
    return bits;
}
static_assert(structCBits() == 32, "STRUCT_C is four bytes");

constexpr uint32_t lowBits(unsigned width) {
    return (uint32_t{1} << width) - 1;
}

// The sequence-layer header that starts an RCV file (SMPTE 421M, Annex L): its offsets, size
// words and little-endian helpers are shared with the tool, which reads and writes RCV files.
using quendra_internal::kHeaderSize;
using quendra_internal::kHorizSizeOffset;
using quendra_internal::kMarker;
using quendra_internal::kMarkerOffset;
using quendra_internal::kNumFramesOffset;
using quendra_internal::kNumFramesUnknown;
using quendra_internal::kStructBSize;
using quendra_internal::kStructBSizeOffset;
using quendra_internal::kStructCOffset;
using quendra_internal::kStructCSize;
using quendra_internal::kStructCSizeOffset;
using quendra_internal::kVertSizeOffset;
using quendra_internal::writeLE24;
using quendra_internal::writeLE32;

// STRUCT_C is a bit string, not a number: read most significant bit first, its four bytes are
// the big-endian form of one 32-bit word, with the first field in the top bits.
uint32_t readBitString32(const unsigned char* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void writeBitString32(unsigned char* p, uint32_t bits) {
    p[0] = static_cast<unsigned char>(bits >> 24);
    p[1] = static_cast<unsigned char>(bits >> 16);
    p[2] = static_cast<unsigned char>(bits >> 8);
    p[3] = static_cast<unsigned char>(bits);
}

}  // namespace

int dec_slm(VC1_SL_META* meta, unsigned char* data, int width, int height) {
    const uint32_t structC = readBitString32(data);
    unsigned shift = structCBits();
    // Unrolled, the walk folds into the fixed shifts and masks of each field.
#pragma GCC unroll 32
    for (const StructCField& field : kStructC) {
        shift -= field.width;
        meta->*field.member = static_cast<int32_t>(structC >> shift & lowBits(field.width));
    }
    // STRUCT_C says nothing of the frame count: the 24-bit maximum until the caller knows it.
    meta->num_frames = kNumFramesUnknown;
    meta->horiz_size = width;
    meta->vert_size = height;
    return 0;
}

int enc_slm_bs(unsigned char* out, VC1_SL_META* meta) {
    memset(out, 0, kHeaderSize);

    uint32_t structC = 0;
#pragma GCC unroll 32
    for (const StructCField& field : kStructC) {
        // A value wider than its field is cut to the field, never spilled into the next one.
        structC = structC << field.width |
                  (static_cast<uint32_t>(meta->*field.member) & lowBits(field.width));
    }

    // NUMFRAMES has 24 bits: the top byte of num_frames is dropped, and 0xC5 takes its place.
    writeLE24(out + kNumFramesOffset, static_cast<uint32_t>(meta->num_frames));
    out[kMarkerOffset] = kMarker;
    writeLE32(out + kStructCSizeOffset, kStructCSize);
    writeBitString32(out + kStructCOffset, structC);
    writeLE32(out + kVertSizeOffset, static_cast<uint32_t>(meta->vert_size));
    writeLE32(out + kHorizSizeOffset, static_cast<uint32_t>(meta->horiz_size));
    writeLE32(out + kStructBSizeOffset, static_cast<uint32_t>(kStructBSize));
    return static_cast<int>(kHeaderSize);
}

}  // namespace android
