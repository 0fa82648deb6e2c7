/*
 * libquendra: codec identification and the VC-1 sequence-layer header for Android's
 * container parsers.
 *
 * Every function is synchronous, keeps no state and may be called from any thread. No function
 * checks its pointer arguments: the caller passes buffers of the sizes stated here.
 */

#pragma once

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
 * Reserved for the library's clients: four bytes, zero at load, never read or written by the
 * library itself.
 */
QUENDRA_EXPORT extern int gQRNMM_TrackPolicy;

}  // namespace android
