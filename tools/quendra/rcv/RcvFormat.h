// SPDX-License-Identifier: Apache-2.0
#pragma once

// The RCV file (SMPTE 421M, Annex L) as the tool reads and writes it: the sequence-layer header
// that the library writes (its layout in <quendra_internal/SequenceLayer.h>), then one frame
// record per frame: a size word (the frame's size in its low 24 bits, bit 31 set for a key
// frame), a time word (milliseconds) and the frame's bytes. Numbers are little-endian.
//
// RCV version 2 marks byte 3 with 0xC5; the older version 1 (0x85) has no STRUCT_B and no time
// words, and is not read.

#include <quendra.h>
#include <quendra_internal/SequenceLayer.h>
#include <stddef.h>
#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "Result.h"

namespace quendra_tool {
namespace rcv {

using quendra_internal::kFrameRateOffset;
using quendra_internal::kHeaderSize;
using quendra_internal::kHorizSizeOffset;
using quendra_internal::kHrdBufferOffset;
using quendra_internal::kHrdRateOffset;
using quendra_internal::kLevelOffset;
using quendra_internal::kMarker;
using quendra_internal::kMarkerOffset;
using quendra_internal::kNumFramesOffset;
using quendra_internal::kNumFramesUnknown;
using quendra_internal::kStructBSizeOffset;
using quendra_internal::kStructCOffset;
using quendra_internal::kStructCSize;
using quendra_internal::kStructCSizeOffset;
using quendra_internal::kVertSizeOffset;
using quendra_internal::readLE24;
using quendra_internal::readLE32;
using quendra_internal::writeLE32;

constexpr uint8_t kMarkerVersion1 = 0x85;
constexpr uint32_t kStructBSizeWord = quendra_internal::kStructBSize;
constexpr uint32_t kMaxFrames = 0xFFFFFF;  // NUMFRAMES has 24 bits
// FRAMERATE: the library leaves it 0, which readers take as one frame a second; all ones says
// that the frame records' own times count.
constexpr uint32_t kVariableFrameRate = 0xFFFFFFFF;
// STRUCT_C's size word is 4, or 5 from some encoders; a header that claims more than this is not
// a sequence-layer header.
constexpr uint32_t kMaxStructCSize = 64;

constexpr size_t kFrameRecordHeaderSize = 8;
constexpr uint32_t kKeyFrame = 0x80000000;
constexpr uint32_t kMaxFrameSize = 0xFFFFFF;  // readers take the size word's low 24 bits
// The size word's bits 24 to 30: neither size nor key flag. Writers leave them clear; readers
// pass over them.
constexpr uint32_t kReservedSizeBits = 0x7F000000;
static_assert((kKeyFrame | kMaxFrameSize | kReservedSizeBits) == 0xFFFFFFFF &&
                      (kKeyFrame & kReservedSizeBits) == 0 &&
                      (kMaxFrameSize & kReservedSizeBits) == 0,
              "the size word's 32 bits are the key flag, the size and the reserved bits");

// One frame record's first eight bytes.
struct FrameRecord {
    uint32_t size = 0;  // the size word's low 24 bits
    bool key = false;   // bit 31
    uint32_t time = 0;  // the time word, in milliseconds
};

using HeaderBytes = std::array<uint8_t, kHeaderSize>;
using StructC = std::array<uint8_t, kStructCSize>;

// STRUCT_C as eight hex digits, byte 0 first ("4FF91A11"), with an optional 0x.
Result<StructC> parseStructC(const std::string& text);
// STRUCT_C's four bytes as eight hex digits, byte 0 first.
std::string structCText(const uint8_t* structC);
// The first four bytes of codec private data, or of a file's STRUCT_C.
StructC structCFrom(const uint8_t* bytes);

// What the library makes of STRUCT_C and a frame size: dec_slm's record, NUMFRAMES set where it
// is known, and enc_slm_bs's 36 bytes.
struct LibraryHeader {
    android::VC1_SL_META record;
    HeaderBytes bytes;
};
LibraryHeader libraryHeader(const StructC& structC, uint32_t width, uint32_t height,
                            std::optional<uint32_t> numFrames);
// STRUCT_C as enc_slm_bs writes it from dec_slm's record of |structC|.
StructC libraryStructC(const StructC& structC);

// A header as a file stores it, read as FFmpeg's vc1test demuxer reads it: NUMFRAMES, 0xC5, a
// size word N of at least 4 and N bytes of which the first four are STRUCT_C, STRUCT_A, 12 and
// STRUCT_B. Every field after STRUCT_C stands N - 4 bytes further on than in the library's.
struct StoredHeader {
    std::vector<uint8_t> bytes;  // all 32 + N of them
    uint32_t numFrames = 0;
    uint32_t structCSize = 0;
    StructC structC = {};
    uint32_t height = 0;  // STRUCT_A, unsigned as the file stores it
    uint32_t width = 0;
    uint32_t frameRate = 0;
};

// Whether a file's first bytes (at least 8 of them) start as an RCV header does, by content
// alone: byte 3 the marker of version 2 (0xC5) or 1 (0x85), then a STRUCT_C size word below
// 2^16. No other format the tool reads starts so, and FFmpeg's own test for RCV is narrower
// (the size word 4): every such file is the tool's reader's, which then says whether it reads
// it, and why not, the same for every command.
bool startsAsRcv(const uint8_t* data, size_t size);
constexpr uint32_t kMaxSniffedStructCSize = 0xFFFF;

// Why a file whose frame records all read whole is still cut short (fewer records than its
// NUMFRAMES), or none: more records, or NUMFRAMES left open (0xFFFFFF), are not a cut.
std::optional<std::string> shortOfNumFrames(const StoredHeader& header, uint64_t records);

// The reason a version 1 file is refused, the same for every command.
extern const char kVersion1Refused[];

// How big the header that starts with |prefix| (its first 8 bytes) says it is, or why it cannot
// be one.
Result<size_t> storedHeaderSize(const uint8_t* prefix, size_t size);
// The header in |data|, whose size storedHeaderSize() gave, or why it is not one.
Result<StoredHeader> parseStoredHeader(const uint8_t* data, size_t size);

// A field where a file's header is not the library's: its name and both sides' bytes in hex.
struct FieldDifference {
    std::string field;
    std::string file;
    std::string library;
};
// Field by field, the file's header against the library's 36 bytes. A FRAMERATE of all ones,
// which rcv writes by default, counts as the library's 0: the record holds no frame rate, and
// both say that the rate is not the header's to give.
std::vector<FieldDifference> compareWithLibrary(const StoredHeader& file,
                                                const HeaderBytes& library);

// A frame record's first eight bytes, written and read. The reader takes the size word as
// FFmpeg's vc1test demuxer does: the size from its low 24 bits, the key flag from bit 31,
// whatever the reserved bits hold (reservedSizeBits() gives them, for a caller that holds them
// to 0).
void writeFrameRecordHeader(uint8_t* out, const FrameRecord& record);
FrameRecord readFrameRecordHeader(const uint8_t* in);
uint32_t reservedSizeBits(const uint8_t* in);

}  // namespace rcv
}  // namespace quendra_tool
