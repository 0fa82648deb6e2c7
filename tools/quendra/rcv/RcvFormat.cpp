// SPDX-License-Identifier: Apache-2.0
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
// The entries follow the header's byte order without a gap, and compareWithLibrary() reports a
// difference under the name given here.
constexpr Field kFields[] = {
        {"NUMFRAMES", kNumFramesOffset, 3},       {"marker", kMarkerOffset, 1},
        {"STRUCT_C size", kStructCSizeOffset, 4}, {"STRUCT_C", kStructCOffset, kStructCSize},
        {"VERT_SIZE", kVertSizeOffset, 4},        {"HORIZ_SIZE", kHorizSizeOffset, 4},
        {"STRUCT_B size", kStructBSizeOffset, 4}, {"HRD_BUFFER", kHrdBufferOffset, 3},
        {"LEVEL, CBR, RES1", kLevelOffset, 1},    {"HRD_RATE", kHrdRateOffset, 4},
        {"FRAMERATE", kFrameRateOffset, 4},
};

// Each offset must equal the sum of the sizes before it: 3 + 1 + 4 puts STRUCT_C at 8, its four
// bytes put VERT_SIZE at 12, and so on up to 36. A mismatch returns 0, which the assertion below
// turns into a build error.
constexpr size_t fieldsEnd() {
    size_t end = 0;
    for (const Field& field : kFields) {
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

Result<size_t> notRcv(const std::string& why) {
    return Result<size_t>::failure("not an RCV file (" + why + ")");
}

}  // namespace

const char kVersion1Refused[] = "RCV version 1 (0x85) is not supported; version 2 (0xC5) is";

Result<StructC> parseStructC(const std::string& text) {
    Result<uint64_t> value =
            parseHexDigits(hasHexPrefix(text) ? text.substr(2) : text, size_t{2} * kStructCSize);
    if (!value) {
        return Result<StructC>::failure(quotedText(text) +
                                        " is not STRUCT_C (expected eight hex digits, such as "
                                        "4FF91A11)");
    }
    StructC bytes;
    for (size_t i = 0; i < kStructCSize; ++i) {
        // The first pair of digits sits highest in the value and goes to byte 0: for 4FF91A11, i =
        // 0 shifts by 24 and stores 4F, and i = 3 shifts by 0 and stores 11.
        bytes[i] = static_cast<uint8_t>(*value >> (8 * (kStructCSize - 1 - i)));
    }
    return bytes;
}

std::string structCText(const uint8_t* structC) {
    return format("%02X%02X%02X%02X", structC[0], structC[1], structC[2], structC[3]);
}

StructC structCFrom(const uint8_t* bytes) {
    StructC structC;
    memcpy(structC.data(), bytes, structC.size());
    return structC;
}

StructC libraryStructC(const StructC& structC) {
    // Zero sizes and no frame count will do here, because those have header fields of their own
    // and only the four STRUCT_C bytes are taken from the result.
    const HeaderBytes bytes = libraryHeader(structC, 0, 0, std::nullopt).bytes;
    return structCFrom(bytes.data() + kStructCOffset);
}

LibraryHeader libraryHeader(const StructC& structC, uint32_t width, uint32_t height,
                            std::optional<uint32_t> numFrames) {
    LibraryHeader header = {};
    StructC data = structC;  // dec_slm takes a writable pointer, though it only reads
    // The library's int arguments carry the 32 bits of STRUCT_A as they are.
    android::dec_slm(&header.record, data.data(), static_cast<int>(width),
                     static_cast<int>(height));
    // The count has to go in between the two library calls: dec_slm fills the record and
    // enc_slm_bs turns it into bytes, so a count set later would be missing from them.
    if (numFrames) header.record.num_frames = static_cast<int32_t>(*numFrames);
    android::enc_slm_bs(header.bytes.data(), &header.record);
    return header;
}

bool startsAsRcv(const uint8_t* data, size_t size) {
    if (size < kStructCOffset) return false;
    const uint8_t marker = data[kMarkerOffset];
    // This lets through more than storedHeaderSize() accepts: a version 1 marker, or a size word
    // of 100, passes here and is then refused there with its own reason.
    return (marker == kMarker || marker == kMarkerVersion1) &&
           readLE32(data + kStructCSizeOffset) <= kMaxSniffedStructCSize;
}

std::optional<std::string> shortOfNumFrames(const StoredHeader& header, uint64_t records) {
    if (header.numFrames == kNumFramesUnknown || records >= header.numFrames) return std::nullopt;
    return "the file is cut short: it ends after " +
           counted(records, "frame record", "frame records") +
           format(", but NUMFRAMES says %u", header.numFrames);
}

Result<size_t> storedHeaderSize(const uint8_t* prefix, size_t size) {
    if (size < kStructCOffset) {
        return notRcv(format("%zu bytes, shorter than a sequence-layer header", size));
    }
    if (prefix[kMarkerOffset] == kMarkerVersion1) return Result<size_t>::failure(kVersion1Refused);
    if (prefix[kMarkerOffset] != kMarker) {
        return notRcv(format("byte 3 is 0x%02X, not 0xC5", prefix[kMarkerOffset]));
    }
    const uint32_t structCSize = readLE32(prefix + kStructCSizeOffset);
    // A smaller word would make the unsigned subtraction at the end wrap round to a huge size.
    if (structCSize < kStructCSize) {
        return notRcv(format("STRUCT_C's size word is %u, less than 4", structCSize));
    }
    if (structCSize > kMaxStructCSize) {
        return notRcv(
                format("STRUCT_C's size word is %u, more than a sequence-layer header "
                       "holds",
                       structCSize));
    }
    // A size word of 4 gives 36 bytes and 5 gives 37; the limit of 64 keeps the result to at most
    // 96, which bounds what RcvReader::readHeader() allocates.
    return kHeaderSize + (structCSize - kStructCSize);
}

Result<StoredHeader> parseStoredHeader(const uint8_t* data, size_t size) {
    Result<size_t> headerSize = storedHeaderSize(data, size);
    if (!headerSize) return Result<StoredHeader>::failure(headerSize.reason());
    if (*headerSize > size) {
        return Result<StoredHeader>::failure(
                format("not an RCV file (its sequence-layer header is cut short: %zu of %zu "
                       "bytes)",
                       size, *headerSize));
    }
    StoredHeader header;
    header.structCSize = readLE32(data + kStructCSizeOffset);
    // Moving the base instead of the offsets lets the library's offsets serve unchanged: with a
    // size word of 5, |after| is data + 1, and VERT_SIZE at offset 12 is read from byte 13.
    const uint8_t* after = data + (header.structCSize - kStructCSize);  // fields after STRUCT_C
    if (readLE32(after + kStructBSizeOffset) != kStructBSizeWord) {
        return Result<StoredHeader>::failure(
                format("not an RCV file (STRUCT_B's size word is %u, not 12)",
                       readLE32(after + kStructBSizeOffset)));
    }
    header.numFrames = readLE24(data + kNumFramesOffset);
    header.structC = structCFrom(data + kStructCOffset);
    header.height = readLE32(after + kVertSizeOffset);
    header.width = readLE32(after + kHorizSizeOffset);
    header.frameRate = readLE32(after + kFrameRateOffset);
    header.bytes.assign(data, data + *headerSize);
    return header;
}

std::vector<FieldDifference> compareWithLibrary(const StoredHeader& file,
                                                const HeaderBytes& library) {
    const size_t shift = file.structCSize - kStructCSize;
    std::vector<FieldDifference> differences;
    for (const Field& field : kFields) {
        const bool afterStructC = field.offset > kStructCOffset;
        const size_t offset = field.offset + (afterStructC ? shift : 0);
        const size_t size = field.offset == kStructCOffset ? file.structCSize : field.size;
        const uint8_t* ours = file.bytes.data() + offset;
        const uint8_t* theirs = library.data() + field.offset;
        // A STRUCT_C longer than four bytes counts as a difference even if its first four agree,
        // and testing the sizes first keeps memcmp within the library's field.
        if (size == field.size && memcmp(ours, theirs, size) == 0) continue;
        // Only this pairing is let pass: any other FRAMERATE that differs from the library's is
        // reported.
        if (field.offset == kFrameRateOffset && readLE32(ours) == kVariableFrameRate &&
            readLE32(theirs) == 0) {
            continue;
        }
        differences.push_back({field.name, hexBytes(ours, size), hexBytes(theirs, field.size)});
    }
    return differences;
}

void writeFrameRecordHeader(uint8_t* out, const FrameRecord& record) {
    // The size is not masked, so it must already be at most kMaxFrameSize, or its upper bits would
    // spill into the reserved bits and the key flag. A key frame of 0x1234 bytes gives the word
    // 0x80001234.
    writeLE32(out, record.size | (record.key ? kKeyFrame : 0));
    writeLE32(out + 4, record.time);
}

FrameRecord readFrameRecordHeader(const uint8_t* in) {
    const uint32_t word = readLE32(in);
    FrameRecord record;
    // The reserved bits are dropped here, so writing the record back clears them: 0x81001234 reads
    // as size 0x1234 with the key flag, and is written as 0x80001234.
    record.size = word & kMaxFrameSize;
    record.key = (word & kKeyFrame) != 0;
    record.time = readLE32(in + 4);
    return record;
}

uint32_t reservedSizeBits(const uint8_t* in) {
    return readLE32(in) & kReservedSizeBits;
}

}  // namespace rcv
}  // namespace quendra_tool
