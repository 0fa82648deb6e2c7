// SPDX-License-Identifier: Apache-2.0
#pragma once

// The VC-1 sequence-layer header that starts an RCV file (SMPTE 421M, Annex L), as the library
// writes it:
//
//   offset  size  field
//        0     3  NUMFRAMES
//        3     1  0xC5
//        4     4  4, the size of STRUCT_C
//        8     4  STRUCT_C: a bit string, byte 0 first
//       12     4  STRUCT_A VERT_SIZE
//       16     4  STRUCT_A HORIZ_SIZE
//       20     4  12, the size of STRUCT_B
//       24     3  STRUCT_B HRD_BUFFER
//       27     1  STRUCT_B LEVEL, CBR, RES1
//       28     4  STRUCT_B HRD_RATE
//       32     4  STRUCT_B FRAMERATE
//
// Numbers are little-endian; STRUCT_C is the exception, a bit string.

#include <stddef.h>
#include <stdint.h>

namespace quendra_internal {

constexpr size_t kNumFramesOffset = 0;
constexpr size_t kMarkerOffset = 3;
constexpr size_t kStructCSizeOffset = 4;
constexpr size_t kStructCOffset = 8;
constexpr size_t kVertSizeOffset = 12;
constexpr size_t kHorizSizeOffset = 16;
constexpr size_t kStructBSizeOffset = 20;
constexpr size_t kStructBOffset = 24;
constexpr size_t kHrdBufferOffset = 24;
constexpr size_t kLevelOffset = 27;
constexpr size_t kHrdRateOffset = 28;
constexpr size_t kFrameRateOffset = 32;
constexpr size_t kStructBSize = 12;
constexpr size_t kHeaderSize = kStructBOffset + kStructBSize;
static_assert(kHeaderSize == 36, "the sequence-layer header is 36 bytes");

constexpr uint8_t kMarker = 0xC5;  // byte 3 of the header, RCV version 2
constexpr uint32_t kStructCSize = 4;
constexpr uint32_t kNumFramesUnknown = 0xFFFFFF;  // NUMFRAMES before anyone knows the count

inline void writeLE24(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
}

inline void writeLE32(unsigned char* p, uint32_t value) {
    writeLE24(p, value);
    p[3] = static_cast<unsigned char>(value >> 24);
}

inline uint32_t readLE24(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}

inline uint32_t readLE32(const unsigned char* p) {
    return readLE24(p) | uint32_t{p[3]} << 24;
}

}  // namespace quendra_internal
