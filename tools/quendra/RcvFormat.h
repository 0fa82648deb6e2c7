#pragma once

// The RCV file as the tool reads and writes it (SMPTE 421M, Annex L): the 36-byte sequence-layer
// header that the library writes, then one frame record per frame.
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
// Numbers are little-endian. A frame record is a size word (the frame's size in its low 24 bits,
// bit 31 set for a key frame), a time word (milliseconds) and the frame's bytes.

#include <quendra.h>
#include <stddef.h>
#include <stdint.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "Result.h"

namespace quendra_tool {
namespace rcv {

constexpr size_t kNumFramesOffset = 0;
constexpr size_t kMarkerOffset = 3;
constexpr size_t kStructCSizeOffset = 4;
constexpr size_t kStructCOffset = 8;
constexpr size_t kVertSizeOffset = 12;
constexpr size_t kHorizSizeOffset = 16;
constexpr size_t kStructBSizeOffset = 20;
constexpr size_t kHrdBufferOffset = 24;
constexpr size_t kLevelOffset = 27;
constexpr size_t kHrdRateOffset = 28;
constexpr size_t kFrameRateOffset = 32;
constexpr size_t kHeaderSize = 36;

constexpr uint8_t kMarker = 0xC5;
constexpr uint32_t kStructCSize = 4;
constexpr uint32_t kStructBSize = 12;
constexpr uint32_t kMaxFrames = 0xFFFFFF;         // NUMFRAMES has 24 bits
constexpr uint32_t kNumFramesUnknown = 0xFFFFFF;  // dec_slm's count before anyone knows it
// FRAMERATE: the library leaves it 0, which readers take as one frame a second; all ones says
// that the frame records' own times count.
constexpr uint32_t kVariableFrameRate = 0xFFFFFFFF;

constexpr size_t kFrameRecordHeaderSize = 8;
constexpr uint32_t kKeyFrame = 0x80000000;
constexpr uint32_t kMaxFrameSize = 0xFFFFFF;  // readers take the size word's low 24 bits

using Header = std::array<uint8_t, kHeaderSize>;
using StructC = std::array<uint8_t, kStructCSize>;

inline uint32_t readLE24(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}
inline uint32_t readLE32(const uint8_t* p) {
    return readLE24(p) | uint32_t{p[3]} << 24;
}
inline void writeLE32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// STRUCT_C as eight hex digits, byte 0 first ("4FF91A11"), with an optional 0x.
Result<StructC> parseStructC(const std::string& text);
// STRUCT_C's four bytes as eight hex digits, byte 0 first.
std::string structCText(const uint8_t* structC);

// The library's record and header for STRUCT_C and a frame size: dec_slm, then NUMFRAMES when
// it is known, then enc_slm_bs.
struct LibraryHeader {
    android::VC1_SL_META record;
    Header bytes;
};
LibraryHeader libraryHeader(const StructC& structC, int width, int height,
                            std::optional<uint32_t> numFrames);

// The first eight bytes of a frame record.
void writeFrameRecordHeader(uint8_t* out, uint32_t size, bool key, uint32_t time);

// An RCV file's sequence-layer header, read as FFmpeg's vc1test demuxer reads it: NUMFRAMES,
// 0xC5, a size word N of at least 4 and N bytes of which the first four are STRUCT_C (some
// encoders write N = 5), STRUCT_A, 12 and STRUCT_B.
struct FileHeader {
    std::vector<uint8_t> bytes;  // all 32 + N of them
    uint32_t numFrames = 0;
    uint32_t structCSize = 0;
    StructC structC = {};
    uint32_t height = 0;
    uint32_t width = 0;
};
// The header at the start of |data|, or why it is not one.
Result<FileHeader> readFileHeader(const uint8_t* data, size_t size);

// A field where a file's header is not the library's: its name and both sides' bytes in hex.
struct FieldDifference {
    std::string field;
    std::string file;
    std::string library;
};
// Field by field, the file's header against the library's 36 bytes. A FRAMERATE of all ones,
// which rcv writes by default, counts as the library's 0: the record holds no frame rate, and
// both say that the rate is not the header's to give.
std::vector<FieldDifference> compareWithLibrary(const FileHeader& file, const Header& library);

// The frame records from |offset| to the end of |data|.
struct FrameRecords {
    uint64_t count = 0;      // whole records
    bool truncated = false;  // the last one runs past the end
};
FrameRecords countFrameRecords(const uint8_t* data, size_t size, size_t offset);

}  // namespace rcv
}  // namespace quendra_tool
