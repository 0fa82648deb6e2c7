// SPDX-License-Identifier: Apache-2.0
#include <media/stagefright/foundation/MediaDefs.h>

namespace android {

// The platform's own text where it has one; an x- type where the codec has none there.
const char* MEDIA_MIMETYPE_VIDEO_AVC = "video/avc";
const char* MEDIA_MIMETYPE_VIDEO_HEVC = "video/hevc";
const char* MEDIA_MIMETYPE_VIDEO_H263 = "video/3gpp";
const char* MEDIA_MIMETYPE_VIDEO_H263_SORENSON = "video/x-flv-h263";
const char* MEDIA_MIMETYPE_VIDEO_MPEG4 = "video/mp4v-es";
const char* MEDIA_MIMETYPE_VIDEO_MPEG2 = "video/mpeg2";
const char* MEDIA_MIMETYPE_VIDEO_MP43 = "video/x-ms-mpeg4v3";
const char* MEDIA_MIMETYPE_VIDEO_WMV1 = "video/x-ms-wmv1";
const char* MEDIA_MIMETYPE_VIDEO_WMV2 = "video/x-ms-wmv2";
// No trailing 3, unlike WMV1 and WMV2: a string built from the version number would not match.
const char* MEDIA_MIMETYPE_VIDEO_WMV3 = "video/x-ms-wmv";
const char* MEDIA_MIMETYPE_VIDEO_WVC1 = "video/wvc1";
const char* MEDIA_MIMETYPE_VIDEO_VP8 = "video/x-vnd.on2.vp8";
const char* MEDIA_MIMETYPE_VIDEO_VP9 = "video/x-vnd.on2.vp9";
const char* MEDIA_MIMETYPE_VIDEO_AV1 = "video/av01";
const char* MEDIA_MIMETYPE_VIDEO_RV = "video/vnd.rn-realvideo";
// For codes FourCC2MIME lists but has no specific type for, such as "DIVX"; these log nothing.
const char* MEDIA_MIMETYPE_VIDEO_UNKNOWN = "video/x-unknown";
// Tags 0x0001 (integer PCM) and 0x0003 (float) both give this, so the text alone does not tell the
// sample format.
const char* MEDIA_MIMETYPE_AUDIO_RAW = "audio/raw";
const char* MEDIA_MIMETYPE_AUDIO_MS_ADPCM = "audio/x-adpcm-ms";
const char* MEDIA_MIMETYPE_AUDIO_DVI_IMA_ADPCM = "audio/x-adpcm-dvi-ima";
const char* MEDIA_MIMETYPE_AUDIO_G711_ALAW = "audio/g711-alaw";
const char* MEDIA_MIMETYPE_AUDIO_G711_MLAW = "audio/g711-mlaw";
const char* MEDIA_MIMETYPE_AUDIO_MPEG = "audio/mpeg";
const char* MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II = "audio/mpeg-L2";
// Shared by raw AAC (0x00FF) and ADTS (0x1601): the framing must be learned elsewhere.
const char* MEDIA_MIMETYPE_AUDIO_AAC = "audio/mp4a-latm";
const char* MEDIA_MIMETYPE_AUDIO_AC3 = "audio/ac3";
const char* MEDIA_MIMETYPE_AUDIO_EAC3 = "audio/eac3";
const char* MEDIA_MIMETYPE_AUDIO_WMA = "audio/x-ms-wma";
const char* MEDIA_MIMETYPE_AUDIO_VORBIS = "audio/vorbis";
const char* MEDIA_MIMETYPE_AUDIO_OPUS = "audio/opus";
const char* MEDIA_MIMETYPE_AUDIO_FLAC = "audio/flac";
const char* MEDIA_MIMETYPE_AUDIO_AMR_NB = "audio/3gpp";
const char* MEDIA_MIMETYPE_AUDIO_AMR_WB = "audio/amr-wb";
const char* MEDIA_MIMETYPE_AUDIO_QCELP = "audio/qcelp";
const char* MEDIA_MIMETYPE_AUDIO_EVRC = "audio/evrc";
const char* MEDIA_MIMETYPE_AUDIO_RA = "audio/vnd.rn-realaudio";
const char* MEDIA_MIMETYPE_AUDIO_APE = "audio/x-ape";
const char* MEDIA_MIMETYPE_AUDIO_DSD = "audio/x-dsd";
const char* MEDIA_MIMETYPE_AUDIO_UNKNOWN = "audio/x-unknown";
const char* MEDIA_MIMETYPE_TEXT_SUBRIP = "application/x-subrip";
const char* MEDIA_MIMETYPE_TEXT_SSA = "text/x-ssa";
const char* MEDIA_MIMETYPE_TEXT_ASS = "text/x-ass";
// The fallback after the switch, reached with an error line when no case matches.
const char* MEDIA_MIMETYPE_UNKNOWN = "application/octet-stream";

}  // namespace android
