// SPDX-License-Identifier: Apache-2.0
#include "support/KnownMappings.h"

#include <media/stagefright/foundation/MediaDefs.h>

using namespace android;

namespace quendra_test {

// Holds the expected codec mapping as data and derives the flat set of identifiers from it, so
// both views come from one table and a new row reaches both. Each row pairs a MIME constant with
// the identifiers that should give it. The macro supplies a row's first two fields in the order
// Mapping declares them: MIME(MEDIA_MIMETYPE_AUDIO_AC3) becomes the text
// "MEDIA_MIMETYPE_AUDIO_AC3" and the address of that variable, so its argument must be a variable
// and not a literal.
#define MIME(name) #name, &name

// The table is built on the first call and shared by later ones, so the returned reference and
// pointers into its rows stay good until static objects are destroyed at exit.
const std::vector<Mapping>& knownMappings() {
    // Identifiers may be numbers or text, mixed in one row. Letter case and trailing spaces count:
    // "FLV1" belongs to the Sorenson row but "flv1" to the unknown video row. Codecs expected to
    // give an UNKNOWN constant, such as 8193, have rows too.
    static const std::vector<Mapping> table = {
            {MIME(MEDIA_MIMETYPE_AUDIO_RAW), {0x0001, 0x0003, "lpcm"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_MS_ADPCM), {0x0002}},
            {MIME(MEDIA_MIMETYPE_AUDIO_G711_ALAW), {0x0006}},
            {MIME(MEDIA_MIMETYPE_AUDIO_G711_MLAW), {0x0007}},
            {MIME(MEDIA_MIMETYPE_AUDIO_DVI_IMA_ADPCM), {17}},
            {MIME(MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II), {80}},
            {MIME(MEDIA_MIMETYPE_AUDIO_MPEG), {85}},
            {MIME(MEDIA_MIMETYPE_AUDIO_AC3), {146, 8192}},
            {MIME(MEDIA_MIMETYPE_AUDIO_AAC),
             {255, 5633, "MP4A", "mp4a", "RAAC", "raac", "RACP", "racp"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_WMA), {352, 353, 354, 355}},
            {MIME(MEDIA_MIMETYPE_AUDIO_UNKNOWN), {8193}},
            {MIME(MEDIA_MIMETYPE_AUDIO_VORBIS), {26449, 157519}},
            {MIME(MEDIA_MIMETYPE_AUDIO_FLAC), {61868}},
            {MIME(MEDIA_MIMETYPE_AUDIO_EAC3), {"ec-3"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_AMR_NB), {"samr"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_AMR_WB), {"sawb"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_QCELP), {"sqcp"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_EVRC), {"evrc"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_OPUS), {"Opus"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_RA), {"cook", "sipr"}},
            {MIME(MEDIA_MIMETYPE_AUDIO_APE), {"APE "}},
            {MIME(MEDIA_MIMETYPE_AUDIO_DSD), {"DSD "}},
            {MIME(MEDIA_MIMETYPE_TEXT_SSA), {"SSSA"}},
            {MIME(MEDIA_MIMETYPE_TEXT_ASS), {"SASS"}},
            {MIME(MEDIA_MIMETYPE_TEXT_SUBRIP), {"SSRT"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_AVC), {"AVC1", "avc1", "H264", "h264", "X264", "x264"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_HEVC), {"hev1", "hvc1"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_H263), {"H263", "h263", "S263", "s263"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_H263_SORENSON), {"FLV1"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_MPEG4),
             {"FMP4", "fmp4", "M4S2", "m4s2", "MP4V", "mp4v", "XVID", "xvid"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_MPEG2), {"MPG2", "mpg2"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_MP43), {"MP43", "mp43"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_WMV1), {"WMV1", "wmv1"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_WMV2), {"WMV2", "wmv2"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_WMV3), {"WMV3", "wmv3"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_WVC1), {"vc-1", "WVC1", "wvc1"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_VP8), {"VP80"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_VP9), {"VP90"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_AV1), {"av01"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_RV),
             {"RV10", "rv10", "RV20", "rv20", "RV30", "rv30", "RV40", "rv40"}},
            {MIME(MEDIA_MIMETYPE_VIDEO_UNKNOWN),
             {"3IV2", "3iv2", "CRAM", "cram", "CVID", "cvid", "DIV1", "div1", "DIV2",
              "div2", "DIV3", "div3", "DIV4", "div4", "DIVX", "divx", "DX50", "dx50",
              "flv1", "IV41", "iv41", "IV50", "iv50", "MJPG", "mjpg", "MP41", "mp41",
              "MP42", "mp42", "MPEG", "mpeg", "MPG1", "mpg1", "MPG4", "mpg4", "MSS2",
              "mss2", "RLE ", "rle ", "RMP4", "rmp4", "scr2", "scrn", "SVQ1", "svq1",
              "VP40", "vp40", "VP50", "vp50", "VP6 ", "vp6 ", "VP60", "vp60", "VP61",
              "vp61", "VP62", "vp62", "VP6A", "vp6a", "VP70", "vp70", "WMVA", "wmva"}},
    };
    return table;
}

// Builds a new set on each call, in ascending order of value, which the caller may change without
// touching the table.
std::set<uint32_t> knownIds() {
    std::set<uint32_t> ids;
    for (const Mapping& row : knownMappings()) {
        // The AC3 row, for example, adds 146 and 8192; an identifier listed twice would be kept
        // once.
        for (const CodecId& id : row.ids) ids.insert(id.value);
    }
    return ids;
}

}  // namespace quendra_test
