// SPDX-License-Identifier: Apache-2.0
// Host stand-in for the media foundation library's MIME-type constants. On a device the platform
// defines these; a Linux host has no such library, so this one takes its name and its header path.
// The values are mutable pointers, as on the platform: a client reads the current value each time.

#pragma once

namespace android {

extern const char* MEDIA_MIMETYPE_VIDEO_AVC;
extern const char* MEDIA_MIMETYPE_VIDEO_HEVC;
extern const char* MEDIA_MIMETYPE_VIDEO_H263;
extern const char* MEDIA_MIMETYPE_VIDEO_H263_SORENSON;
extern const char* MEDIA_MIMETYPE_VIDEO_MPEG4;
extern const char* MEDIA_MIMETYPE_VIDEO_MPEG2;
extern const char* MEDIA_MIMETYPE_VIDEO_MP43;
extern const char* MEDIA_MIMETYPE_VIDEO_WMV1;
extern const char* MEDIA_MIMETYPE_VIDEO_WMV2;
extern const char* MEDIA_MIMETYPE_VIDEO_WMV3;
extern const char* MEDIA_MIMETYPE_VIDEO_WVC1;
extern const char* MEDIA_MIMETYPE_VIDEO_VP8;
extern const char* MEDIA_MIMETYPE_VIDEO_VP9;
extern const char* MEDIA_MIMETYPE_VIDEO_AV1;
extern const char* MEDIA_MIMETYPE_VIDEO_RV;
extern const char* MEDIA_MIMETYPE_VIDEO_UNKNOWN;
extern const char* MEDIA_MIMETYPE_AUDIO_RAW;
extern const char* MEDIA_MIMETYPE_AUDIO_MS_ADPCM;
extern const char* MEDIA_MIMETYPE_AUDIO_DVI_IMA_ADPCM;
extern const char* MEDIA_MIMETYPE_AUDIO_G711_ALAW;
extern const char* MEDIA_MIMETYPE_AUDIO_G711_MLAW;
extern const char* MEDIA_MIMETYPE_AUDIO_MPEG;
extern const char* MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II;
extern const char* MEDIA_MIMETYPE_AUDIO_AAC;
extern const char* MEDIA_MIMETYPE_AUDIO_AC3;
extern const char* MEDIA_MIMETYPE_AUDIO_EAC3;
extern const char* MEDIA_MIMETYPE_AUDIO_WMA;
extern const char* MEDIA_MIMETYPE_AUDIO_VORBIS;
extern const char* MEDIA_MIMETYPE_AUDIO_OPUS;
extern const char* MEDIA_MIMETYPE_AUDIO_FLAC;
extern const char* MEDIA_MIMETYPE_AUDIO_AMR_NB;
extern const char* MEDIA_MIMETYPE_AUDIO_AMR_WB;
extern const char* MEDIA_MIMETYPE_AUDIO_QCELP;
extern const char* MEDIA_MIMETYPE_AUDIO_EVRC;
extern const char* MEDIA_MIMETYPE_AUDIO_RA;
extern const char* MEDIA_MIMETYPE_AUDIO_APE;
extern const char* MEDIA_MIMETYPE_AUDIO_DSD;
extern const char* MEDIA_MIMETYPE_AUDIO_UNKNOWN;
extern const char* MEDIA_MIMETYPE_TEXT_SUBRIP;
extern const char* MEDIA_MIMETYPE_TEXT_SSA;
extern const char* MEDIA_MIMETYPE_TEXT_ASS;
extern const char* MEDIA_MIMETYPE_UNKNOWN;

}  // namespace android
