// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <quendra.h>
#include <stdint.h>

#include <array>

namespace quendra_test {

// STRUCT_C written out field by field from its byte and bit positions, independently of the
// library's field table, to check it against.
struct StructCFields {
    // Declared in bit order, from the top bit of byte 0 to the lowest bit of byte 3; the widths
    // read below add up to 32, so no bit is left over.
    uint32_t profile, frmrtq_postproc, bitrtq_postproc, loopfilter, reserved3, multires, reserved4,
            fastuvmc, extended_mv, dquant, vstransform, reserved5, overlap, syncmarker, rangered,
            maxbframes, quantizer, finterpflag, reserved6;
};

// |b| is really a pointer, so the compiler does not check its length: the caller must supply four
// readable bytes. |f| starts uninitialized, so a field added to the struct needs an assignment
// here too.
inline StructCFields unpackReference(const uint8_t b[4]) {
    StructCFields f;
    f.profile = b[0] >> 4;
    f.frmrtq_postproc = (b[0] >> 1) & 0x7;
    // The one field that crosses a byte boundary: its top bit is the lowest bit of b[0], its other
    // four the high half of b[1]. Bytes 0x01, 0xF0 give 16 + 15 = 31.
    f.bitrtq_postproc = (b[0] & 0x1) << 4 | b[1] >> 4;
    f.loopfilter = (b[1] >> 3) & 1;
    f.reserved3 = (b[1] >> 2) & 1;
    f.multires = (b[1] >> 1) & 1;
    f.reserved4 = b[1] & 1;
    f.fastuvmc = b[2] >> 7;
    f.extended_mv = (b[2] >> 6) & 1;
    f.dquant = (b[2] >> 4) & 0x3;
    f.vstransform = (b[2] >> 3) & 1;
    f.reserved5 = (b[2] >> 2) & 1;
    f.overlap = (b[2] >> 1) & 1;
    f.syncmarker = b[2] & 1;
    f.rangered = b[3] >> 7;
    // For b[3] = 0xB8 (binary 1011 1000), rangered is 1, maxbframes 3, quantizer 2 and the last
    // two fields 0.
    f.maxbframes = (b[3] >> 4) & 0x7;
    f.quantizer = (b[3] >> 2) & 0x3;
    f.finterpflag = (b[3] >> 1) & 1;
    f.reserved6 = b[3] & 1;
    return f;
}

// Packs the low bits of each field of |m| into STRUCT_C bytes.
inline std::array<uint8_t, 4> packReference(const android::VC1_SL_META& m) {
    // Masking before the shift keeps an oversized or negative member out of its neighbours' bits:
    // 9 under mask 0x7 packs as 1, and -1 as 7.
    auto bits = [](int32_t value, uint32_t mask) { return static_cast<uint32_t>(value) & mask; };
    std::array<uint8_t, 4> b;
    b[0] = static_cast<uint8_t>(bits(m.profile, 0xF) << 4 | bits(m.frmrtq_postproc, 0x7) << 1 |
                                bits(m.bitrtq_postproc, 0x1F) >> 4);
    // The mask 0xF drops the fifth bit, which b[0] already carries.
    b[1] = static_cast<uint8_t>((bits(m.bitrtq_postproc, 0xF)) << 4 | bits(m.loopfilter, 1) << 3 |
                                bits(m.reserved3, 1) << 2 | bits(m.multires, 1) << 1 |
                                bits(m.reserved4, 1));
    b[2] = static_cast<uint8_t>(bits(m.fastuvmc, 1) << 7 | bits(m.extended_mv, 1) << 6 |
                                bits(m.dquant, 0x3) << 4 | bits(m.vstransform, 1) << 3 |
                                bits(m.reserved5, 1) << 2 | bits(m.overlap, 1) << 1 |
                                bits(m.syncmarker, 1));
    b[3] = static_cast<uint8_t>(bits(m.rangered, 1) << 7 | bits(m.maxbframes, 0x7) << 4 |
                                bits(m.quantizer, 0x3) << 2 | bits(m.finterpflag, 1) << 1 |
                                bits(m.reserved6, 1));
    return b;
}

// Whether every STRUCT_C member of |m| holds the field that the reference reads from |b|.
inline bool fieldsMatch(const android::VC1_SL_META& m, const uint8_t b[4]) {
    StructCFields f = unpackReference(b);
    // Nothing is masked here, unlike in packReference: a maxbframes of 9 packs as 1 and then fails
    // to match those bytes. A negative member converts to a huge value that no field can equal.
    auto eq = [](int32_t member, uint32_t field) { return static_cast<uint32_t>(member) == field; };
    return eq(m.profile, f.profile) && eq(m.frmrtq_postproc, f.frmrtq_postproc) &&
           eq(m.bitrtq_postproc, f.bitrtq_postproc) && eq(m.loopfilter, f.loopfilter) &&
           eq(m.reserved3, f.reserved3) && eq(m.multires, f.multires) &&
           eq(m.reserved4, f.reserved4) && eq(m.fastuvmc, f.fastuvmc) &&
           eq(m.extended_mv, f.extended_mv) && eq(m.dquant, f.dquant) &&
           eq(m.vstransform, f.vstransform) && eq(m.reserved5, f.reserved5) &&
           eq(m.overlap, f.overlap) && eq(m.syncmarker, f.syncmarker) &&
           eq(m.rangered, f.rangered) && eq(m.maxbframes, f.maxbframes) &&
           eq(m.quantizer, f.quantizer) && eq(m.finterpflag, f.finterpflag) &&
           eq(m.reserved6, f.reserved6);
}

}  // namespace quendra_test
