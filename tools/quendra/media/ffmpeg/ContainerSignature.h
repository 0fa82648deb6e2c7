// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace quendra_tool {

// The bytes a file's container is told by: FFmpeg's own probe reads the first 2 KB, and reads
// on only where nothing was sure of those.
constexpr size_t kSignatureBytes = 2048;

// The demuxer (its name for av_find_input_format) that a file's first bytes name beyond doubt,
// as file(1)'s magic and GStreamer's typefinders decide by a signature: RIFF's AVI and WAVE,
// Matroska's EBML header with its document type, an ISO base media file's ftyp box, ASF's
// header object, MPEG-TS's sync bytes every 188 bytes. Each is one FFmpeg's probe of the same
// bytes chooses too, whatever else they hold; where a signature leaves room for another demuxer
// (a WAVE header that an ACT file also starts with, a JPEG 2000 brand, an EBML header of
// another document type, too few packets), it is nullptr, and FFmpeg's probe decides.
// |data| is the file's first |size| bytes, up to kSignatureBytes of them (all of a smaller file).
const char* demuxerBySignature(const uint8_t* data, size_t size);

}  // namespace quendra_tool
