// SPDX-License-Identifier: Apache-2.0
/*
 * libquendra: codec identification and the VC-1 sequence-layer header for Android's
 * container parsers.
 *
 * Every function is synchronous, keeps no state and may be called from any thread. No function
 * checks its pointer arguments: the caller passes buffers of the sizes stated here.
 */

#pragma once

#include <stddef.h>
#include <stdint.h>

#define QUENDRA_EXPORT __attribute__((visibility("default")))

namespace android {

/*
 * Maps a track's codec identifier to the platform's MIME-type constant.
 *
 * |fourcc| is either a RIFF/WAVE format tag, zero-extended to 32 bits (0x0055 is MPEG layer 3),
 * or a four-character code with its first character in the least significant byte ("avc1" is
 * 0x31637661). Matching is exact on all 32 bits: letter case matters.
 *
 * Returns the current value of one of the MEDIA_MIMETYPE_* constants of the media foundation
 * library. The text belongs to that library; never free it. An identifier that is not known
 * returns MEDIA_MIMETYPE_UNKNOWN and logs one error line under the tag "QuendraLib" on every call.
 */
QUENDRA_EXPORT const char* FourCC2MIME(uint32_t fourcc);

/*
 * Tells whether DivX is supported for a track with codec identifier |fourcc|.
 *
 * Only the six DivX codes "DIVX", "divx", "DX50", "dx50", "DIV3" and "div3" are decided; every
 * other identifier, mixed-case forms such as "DivX" included, returns true at once. For a DivX
 * code the system property "velmm.player.disabledivx" is read on each call: a value beginning
 * with "True" (any letter case) returns false, one beginning with "False" returns true. Any other
 * value, or none, leaves the answer to whether /system/lib/libvelkit.so can be opened for reading.
 * Nothing is cached and nothing is logged.
 */
QUENDRA_EXPORT bool isDivXSupported(uint32_t fourcc);

/*
 * The sequence layer of a VC-1 (SMPTE 421M) Simple or Main profile stream, one value per word.
 * The caller owns the record. Its layout crosses the library's interface: 28 consecutive 32-bit
 * words in this order.
 *
 * The words are signed, like the int width and height they are filled from, so a caller's ints
 * go in and come out without conversions; the library reinterprets each word as unsigned before
 * it masks or shifts, so every value is stored and written bit for bit whatever its sign.
 */
struct VC1_SL_META {
    int32_t num_frames;  // NUMFRAMES; the header carries its low 24 bits
    int32_t vert_size;   // STRUCT_A VERT_SIZE: frame height
    int32_t horiz_size;  // STRUCT_A HORIZ_SIZE: frame width
    int32_t opaque[6];   // the caller's own: never read or written by the library
    // STRUCT_C, in wire order; each field's width in bits follows it.
    int32_t profile;          // PROFILE, 4
    int32_t frmrtq_postproc;  // FRMRTQ_POSTPROC, 3
    int32_t bitrtq_postproc;  // BITRTQ_POSTPROC, 5
    int32_t loopfilter;       // LOOPFILTER, 1
    int32_t reserved3;        // reserved, 1
    int32_t multires;         // MULTIRES, 1
    int32_t reserved4;        // reserved, 1
    int32_t fastuvmc;         // FASTUVMC, 1
    int32_t extended_mv;      // EXTENDED_MV, 1
    int32_t dquant;           // DQUANT, 2
    int32_t vstransform;      // VSTRANSFORM, 1
    int32_t reserved5;        // reserved, 1
    int32_t overlap;          // OVERLAP, 1
    int32_t syncmarker;       // SYNCMARKER, 1
    int32_t rangered;         // RANGERED, 1
    int32_t maxbframes;       // MAXBFRAMES, 3
    int32_t quantizer;        // QUANTIZER, 2
    int32_t finterpflag;      // FINTERPFLAG, 1
    int32_t reserved6;        // reserved, 1
};

static_assert(sizeof(VC1_SL_META) == 112, "VC1_SL_META is 28 words");
static_assert(offsetof(VC1_SL_META, profile) == 36, "STRUCT_C starts at word 10");
static_assert(offsetof(VC1_SL_META, reserved6) == 108, "reserved6 is the last word");

/*
 * Unpacks the four STRUCT_C bytes at |data| (which are not modified) and the frame size into
 * |meta|: every field but opaque is written, num_frames with 0xFFFFFF. |width| becomes
 * HORIZ_SIZE and |height| VERT_SIZE. Nothing is validated; returns 0.
 */
QUENDRA_EXPORT int dec_slm(VC1_SL_META* meta, unsigned char* data, int width, int height);

/*
 * Writes the 36-byte sequence-layer header (the one that starts an RCV file) from |meta| to |out|:
 * NUMFRAMES and 0xC5, STRUCT_C after its size word 4, STRUCT_A, then STRUCT_B, all zero, after its
 * size word 12. Numbers are little-endian; STRUCT_C is a bit string, byte 0 first. Each STRUCT_C
 * field contributes only its low bits and num_frames its low 24; opaque is never read. |out| must
 * not overlap |meta|: it is cleared first. Returns 36, the number of bytes written.
 */
QUENDRA_EXPORT int enc_slm_bs(unsigned char* out, VC1_SL_META* meta);

/*
 * Reserved for the library's clients: four bytes, zero at load, never read or written by the
 * library itself.
 */
QUENDRA_EXPORT extern int gQRNMM_TrackPolicy;

}  // namespace android
