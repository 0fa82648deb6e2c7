/*
 * Reads, builds and compares RCV sequence-layer headers, and counts the frame records after them.
 * The constant offsets describe a header with a 4-byte STRUCT_C; for a file with a longer one,
 * both readFileHeader() and compareWithLibrary() shift the later fields by the extra bytes.
 * readFileHeader() does the bounds checks and keeps a copy of the header, and compareWithLibrary()
 * relies on both. Header bytes on the library's side come from libraryHeader(), which leaves the
 * encoding to the library itself.
 */
#include "RcvFormat.h"

#include <string.h>

#include "Numbers.h"
#include "Text.h"

namespace quendra_tool {
namespace rcv {
namespace {

// The header's fields in the library's 36 bytes. In a file whose STRUCT_C size word is N, every
// field after STRUCT_C stands N - 4 bytes further on, and STRUCT_C itself is N bytes long.
struct Field {
    const char* name;
    size_t offset;
    size_t size;
};
// Entries must stay in offset order without gaps, which fieldsEnd() checks at compile time. This
// is also the order in which differences are listed.
constexpr Field kFields[] = {
        {"NUMFRAMES", kNumFramesOffset, 3},       {"marker", kMarkerOffset, 1},
        {"STRUCT_C size", kStructCSizeOffset, 4}, {"STRUCT_C", kStructCOffset, kStructCSize},
        {"VERT_SIZE", kVertSizeOffset, 4},        {"HORIZ_SIZE", kHorizSizeOffset, 4},
        {"STRUCT_B size", kStructBSizeOffset, 4}, {"HRD_BUFFER", kHrdBufferOffset, 3},
        {"LEVEL, CBR, RES1", kLevelOffset, 1},    {"HRD_RATE", kHrdRateOffset, 4},
        {"FRAMERATE", kFrameRateOffset, 4},
};

constexpr size_t fieldsEnd() {
    size_t end = 0;
    for (const Field& field : kFields) {
        // 0 can never equal kHeaderSize, so a misplaced entry stops the build.
        if (field.offset != end) return 0;  // a gap or an overlap
        end += field.size;
    }
    return end;
}
static_assert(fieldsEnd() == kHeaderSize, "the fields cover the 36 bytes, in order");

std::string hexBytes(const uint8_t* p, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) text += format(i == 0 ? "%02X" : " %02X", p[i]);
    return text;
}

}  // namespace

Result<StructC> parseStructC(const std::string& text) {
    const std::string digits = hasHexPrefix(text) ? text.substr(2) : text;
    uint64_t value = 0;
    // The length is tested first, so parseHexDigits() gets exactly eight characters and the value
    // fits in four bytes.
    if (digits.size() != 2 * kStructCSize || !parseHexDigits(digits, &value)) {
        return Result<StructC>::failure(quotedText(text) +
                                        " is not STRUCT_C (expected eight hex digits, such as "
                                        "4FF91A11)");
    }
    StructC bytes;
    for (size_t i = 0; i < kStructCSize; ++i) {
        // The highest byte goes first: for "4FF91A11" the shifts are 24, 16, 8 and 0, giving 4F,
        // F9, 1A, 11.
        bytes[i] = static_cast<uint8_t>(value >> (8 * (kStructCSize - 1 - i)));
    }
    return bytes;
}

// Reads four bytes from the pointer, with no length to check. Its output can be given back to
// parseStructC().
std::string structCText(const uint8_t* structC) {
    return format("%02X%02X%02X%02X", structC[0], structC[1], structC[2], structC[3]);
}

LibraryHeader libraryHeader(const StructC& structC, int width, int height,
                            std::optional<uint32_t> numFrames) {
    LibraryHeader header = {};
    StructC data = structC;  // dec_slm takes a writable pointer, though it only reads
    android::dec_slm(&header.record, data.data(), width, height);
    // The count has to be set between the two calls: dec_slm fills in a count of its own, and
    // after enc_slm_bs the bytes are already made. Without a count, the one from dec_slm stays.
    if (numFrames) header.record.num_frames = static_cast<int32_t>(*numFrames);
    android::enc_slm_bs(header.bytes.data(), &header.record);
    return header;
}

void writeFrameRecordHeader(uint8_t* out, uint32_t size, bool key, uint32_t time) {
    // The size is not masked, so it must be at most kMaxFrameSize or it would spill into the flag
    // byte. A key frame of 100 bytes gives 0x80000064, stored as 64 00 00 80.
    writeLE32(out, size | (key ? kKeyFrame : 0));
    writeLE32(out + 4, time);
}

Result<FileHeader> readFileHeader(const uint8_t* data, size_t size) {
    auto notRcv = [](const std::string& why) {
        return Result<FileHeader>::failure("not an RCV file (" + why + ")");
    };
    // Eight bytes are enough for the marker and the STRUCT_C size word; the rest is checked once
    // that size is known.
    if (size < kStructCOffset) return notRcv("shorter than a sequence-layer header");
    if (data[kMarkerOffset] != kMarker) {
        return notRcv(format("byte 3 is 0x%02X, not 0xC5", data[kMarkerOffset]));
    }
    FileHeader header;
    header.numFrames = readLE24(data + kNumFramesOffset);
    header.structCSize = readLE32(data + kStructCSizeOffset);
    // Also keeps the subtraction below from wrapping around.
    if (header.structCSize < kStructCSize) {
        return notRcv(format("STRUCT_C's size word is %u, less than 4", header.structCSize));
    }
    // The sum is done in 64 bits because the size word may be as large as 0xFFFFFFFF, which would
    // wrap in 32. With a size word of 5 the shift is 1, the header is 37 bytes and VERT_SIZE
    // stands at 13.
    const uint64_t shift = header.structCSize - kStructCSize;
    const uint64_t headerSize = kHeaderSize + shift;
    // Must come before any read through the shifted pointer, since the shift is taken from the
    // file.
    if (headerSize > size) {
        return notRcv(
                format("a sequence-layer header with STRUCT_C of %u bytes runs past the "
                       "file's %zu bytes",
                       header.structCSize, size));
    }
    const uint8_t* after = data + shift;  // fields after STRUCT_C stand here, less their offset
    if (readLE32(after + kStructBSizeOffset) != kStructBSize) {
        return notRcv(
                format("STRUCT_B's size word is %u, not 12", readLE32(after + kStructBSizeOffset)));
    }
    // Only the first four bytes count as STRUCT_C here; longer ones remain visible in
    // header.bytes.
    memcpy(header.structC.data(), data + kStructCOffset, kStructCSize);
    header.height = readLE32(after + kVertSizeOffset);
    header.width = readLE32(after + kHorizSizeOffset);
    header.bytes.assign(data, data + headerSize);
    return header;
}

// Expects a FileHeader filled by readFileHeader(): bytes must hold the whole shifted header, and
// structCSize must be at least 4.
std::vector<FieldDifference> compareWithLibrary(const FileHeader& file, const Header& library) {
    const size_t shift = file.structCSize - kStructCSize;
    std::vector<FieldDifference> differences;
    for (const Field& field : kFields) {
        const bool afterStructC = field.offset > kStructCOffset;
        const size_t offset = field.offset + (afterStructC ? shift : 0);
        // STRUCT_C is shown at its full length in the file. With a size of 5 it is always a
        // difference, because the test below compares bytes only when the lengths match; the size
        // word then differs from a library value of 4 as well.
        const size_t size = field.offset == kStructCOffset ? file.structCSize : field.size;
        const uint8_t* ours = file.bytes.data() + offset;
        const uint8_t* theirs = library.data() + field.offset;
        if (size == field.size && memcmp(ours, theirs, size) == 0) continue;
        // This works one way only: all ones in the file against 0 from the library. Any other
        // unequal pair is listed.
        if (field.offset == kFrameRateOffset && readLE32(ours) == kVariableFrameRate &&
            readLE32(theirs) == 0) {
            continue;
        }
        differences.push_back({field.name, hexBytes(ours, size), hexBytes(theirs, field.size)});
    }
    return differences;
}

FrameRecords countFrameRecords(const uint8_t* data, size_t size, size_t offset) {
    FrameRecords records;
    while (offset < size) {
        // The loop condition keeps this subtraction from going below zero. An offset at or past
        // the end gives no records and no truncation.
        if (size - offset < kFrameRecordHeaderSize) {
            records.truncated = true;
            break;
        }
        // The mask drops the key frame bit and the rest of the top byte. From offset 36, a size
        // word of 0x80000064 ends the record at 36 + 8 + 100 = 144; in a file of 150 bytes the 6
        // left over then set truncated, with a count of 1.
        const uint64_t end = uint64_t{offset} + kFrameRecordHeaderSize +
                             (readLE32(data + offset) & kMaxFrameSize);
        if (end > size) {
            records.truncated = true;
            break;
        }
        ++records.count;
        // The end is within size here, so the cast loses nothing, and it is at least 8 bytes
        // further on, so the loop ends even when frames are empty.
        offset = static_cast<size_t>(end);
    }
    return records;
}

}  // namespace rcv
}  // namespace quendra_tool
