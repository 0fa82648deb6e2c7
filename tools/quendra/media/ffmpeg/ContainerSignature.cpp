// SPDX-License-Identifier: Apache-2.0
#include "ContainerSignature.h"

#include <string.h>

namespace quendra_tool {
namespace {

bool startsWith(const uint8_t* data, size_t size, size_t offset, const char* text) {
    const size_t length = strlen(text);
    return size >= offset + length && memcmp(data + offset, text, length) == 0;
}

uint32_t readBE32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// RIFF: "RIFF", the size, then the form type.
bool isAvi(const uint8_t* data, size_t size) {
    return startsWith(data, size, 0, "RIFF") && startsWith(data, size, 8, "AVI ");
}

// An ACT recording (a voice recorder's format) starts with a WAVE header of its own, and FFmpeg
// tells it from a WAV file by its byte 256 (0x84, past 512 bytes of mostly zeros): a WAVE file of
// 512 bytes or more with that byte is left to the probe.
constexpr size_t kActMarkerOffset = 256;
constexpr uint8_t kActMarker = 0x84;
constexpr size_t kActHeaderSize = 512;

bool isWave(const uint8_t* data, size_t size) {
    if (!startsWith(data, size, 0, "RIFF") || !startsWith(data, size, 8, "WAVE")) return false;
    return size < kActHeaderSize || data[kActMarkerOffset] != kActMarker;
}

// Matroska and WebM: the EBML header's element ID, its size as an EBML variable-length integer,
// and a DocType of "matroska" or "webm" inside it, all within the bytes. An EBML header of
// unknown size or of another document type, or one the bytes cut, is left to the probe.
constexpr uint32_t kEbmlHeaderId = 0x1A45DFA3;
constexpr size_t kEbmlSizeAt = 4;

bool contains(const uint8_t* data, size_t size, const char* text) {
    const size_t length = strlen(text);
    for (size_t at = 0; at + length <= size; ++at) {
        if (memcmp(data + at, text, length) == 0) return true;
    }
    return false;
}

bool isMatroska(const uint8_t* data, size_t size) {
    if (size <= kEbmlSizeAt || readBE32(data) != kEbmlHeaderId) return false;
    // The first byte's leading zeros say how many more bytes the size has.
    const uint8_t first = data[kEbmlSizeAt];
    size_t length = 1;
    while (length <= 8 && (first & (0x80 >> (length - 1))) == 0) ++length;
    if (length > 8 || kEbmlSizeAt + length > size) return false;
    uint64_t headerSize = first & (0xFF >> length);
    for (size_t i = 1; i < length; ++i) headerSize = headerSize << 8 | data[kEbmlSizeAt + i];
    if (headerSize == (uint64_t{1} << (7 * length)) - 1) return false;  // all ones: unknown
    const size_t start = kEbmlSizeAt + length;
    if (headerSize > size - start) return false;
    const size_t end = start + static_cast<size_t>(headerSize);
    return contains(data + start, end - start, "matroska") ||
           contains(data + start, end - start, "webm");
}

// ISO base media (MP4, MOV, 3GP, M4A): a first box of type "ftyp" with its major brand and
// minor version. FFmpeg takes a JPEG 2000 or JPEG XL brand for an image, not a movie.
constexpr size_t kFtypTypeAt = 4;
constexpr size_t kFtypBrandAt = 8;
constexpr uint32_t kSmallestFtyp = 16;
constexpr size_t kFewestFtypBytes = 32;

bool isIsoMedia(const uint8_t* data, size_t size) {
    if (size < kFewestFtypBytes || !startsWith(data, size, kFtypTypeAt, "ftyp")) return false;
    if (readBE32(data) < kSmallestFtyp) return false;
    return !startsWith(data, size, kFtypBrandAt, "jp") &&
           !startsWith(data, size, kFtypBrandAt, "jxl");
}

// ASF: the header object's GUID, 75B22630-668E-11CF-A6D9-00AA0062CE6C, as the file stores it.
constexpr uint8_t kAsfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

bool isAsf(const uint8_t* data, size_t size) {
    return size >= sizeof(kAsfHeaderGuid) &&
           memcmp(data, kAsfHeaderGuid, sizeof(kAsfHeaderGuid)) == 0;
}

// MPEG-TS: a sync byte at the start of each 188-byte packet, ten packets at least, each packet
// whole in the bytes. M2TS's 192-byte and DVB's 204-byte packets are left to the probe.
constexpr size_t kTsPacketSize = 188;
constexpr size_t kFewestTsPackets = 10;
constexpr uint8_t kTsSyncByte = 0x47;

bool isMpegTs(const uint8_t* data, size_t size) {
    const size_t packets = size / kTsPacketSize;
    if (packets < kFewestTsPackets) return false;
    for (size_t i = 0; i < packets; ++i) {
        if (data[i * kTsPacketSize] != kTsSyncByte) return false;
    }
    return true;
}

struct Signature {
    const char* demuxer;
    bool (*matches)(const uint8_t* data, size_t size);
};
constexpr Signature kSignatures[] = {
        {"avi", isAvi},      {"wav", isWave}, {"matroska", isMatroska},
        {"mov", isIsoMedia}, {"asf", isAsf},  {"mpegts", isMpegTs},
};

}  // namespace

const char* demuxerBySignature(const uint8_t* data, size_t size) {
    for (const Signature& signature : kSignatures) {
        if (signature.matches(data, size)) return signature.demuxer;
    }
    return nullptr;
}

}  // namespace quendra_tool
