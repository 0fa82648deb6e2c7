// SPDX-License-Identifier: Apache-2.0
#define LOG_TAG "QuendraLib"

#include <log/log.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <quendra.h>
#include <quendra_internal/FourCC.h>

namespace android {

using quendra_internal::FourCC;

// One case group per result. Numbers are RIFF/WAVE format tags (wFormatTag, zero-extended);
// quoted codes are FourCCs. Both letter cases of a code are listed where both are accepted: the
// match is exact, with no folding. The compiler rejects a code listed twice.
//
// Each constant is read on the path that returns it, so a value the media foundation library
// holds at the time of the call is what the caller gets.
const char* FourCC2MIME(uint32_t fourcc) {
    switch (fourcc) {
        case 0x0001:  // WAVE_FORMAT_PCM
        case 0x0003:  // WAVE_FORMAT_IEEE_FLOAT
        case FourCC("lpcm"):
            return MEDIA_MIMETYPE_AUDIO_RAW;
        case 0x0002:  // WAVE_FORMAT_ADPCM (Microsoft)
            return MEDIA_MIMETYPE_AUDIO_MS_ADPCM;
        case 0x0006:  // WAVE_FORMAT_ALAW
            return MEDIA_MIMETYPE_AUDIO_G711_ALAW;
        case 0x0007:  // WAVE_FORMAT_MULAW
            return MEDIA_MIMETYPE_AUDIO_G711_MLAW;
        case 0x0011:  // WAVE_FORMAT_DVI_ADPCM (IMA)
            return MEDIA_MIMETYPE_AUDIO_DVI_IMA_ADPCM;
        case 0x0050:  // WAVE_FORMAT_MPEG (layers I and II)
            return MEDIA_MIMETYPE_AUDIO_MPEG_LAYER_II;
        case 0x0055:  // WAVE_FORMAT_MPEGLAYER3
            return MEDIA_MIMETYPE_AUDIO_MPEG;
        case 0x0092:  // WAVE_FORMAT_DOLBY_AC3_SPDIF
        case 0x2000:  // AC-3
            return MEDIA_MIMETYPE_AUDIO_AC3;
        case 0x00FF:  // raw AAC
        case 0x1601:  // MPEG-2/4 AAC in ADTS
        case FourCC("MP4A"):
        case FourCC("mp4a"):
        case FourCC("RAAC"):
        case FourCC("raac"):
        case FourCC("RACP"):
        case FourCC("racp"):
            return MEDIA_MIMETYPE_AUDIO_AAC;
        case 0x0160:  // Windows Media Audio 1
        case 0x0161:  // Windows Media Audio 2
        case 0x0162:  // Windows Media Audio Professional
        case 0x0163:  // Windows Media Audio Lossless
            return MEDIA_MIMETYPE_AUDIO_WMA;
        case 0x2001:  // DTS
            return MEDIA_MIMETYPE_AUDIO_UNKNOWN;
        case 0x6751:   // Ogg Vorbis, mode 3
        case 0x2674F:  // wider than a format tag, and matched as it stands: 0x674F is not listed
            return MEDIA_MIMETYPE_AUDIO_VORBIS;
        case 0xF1AC:  // FLAC
            return MEDIA_MIMETYPE_AUDIO_FLAC;
        case FourCC("ec-3"):
            return MEDIA_MIMETYPE_AUDIO_EAC3;
        case FourCC("samr"):
            return MEDIA_MIMETYPE_AUDIO_AMR_NB;
        case FourCC("sawb"):
            return MEDIA_MIMETYPE_AUDIO_AMR_WB;
        case FourCC("sqcp"):
            return MEDIA_MIMETYPE_AUDIO_QCELP;
        case FourCC("evrc"):
            return MEDIA_MIMETYPE_AUDIO_EVRC;
        case FourCC("Opus"):
            return MEDIA_MIMETYPE_AUDIO_OPUS;
        case FourCC("cook"):
        case FourCC("sipr"):
            return MEDIA_MIMETYPE_AUDIO_RA;
        case FourCC("APE "):
            return MEDIA_MIMETYPE_AUDIO_APE;
        case FourCC("DSD "):
            return MEDIA_MIMETYPE_AUDIO_DSD;

        case FourCC("SSSA"):
            return MEDIA_MIMETYPE_TEXT_SSA;
        case FourCC("SASS"):
            return MEDIA_MIMETYPE_TEXT_ASS;
        case FourCC("SSRT"):
            return MEDIA_MIMETYPE_TEXT_SUBRIP;

        case FourCC("AVC1"):
        case FourCC("avc1"):
        case FourCC("H264"):
        case FourCC("h264"):
        case FourCC("X264"):
        case FourCC("x264"):
            return MEDIA_MIMETYPE_VIDEO_AVC;
        case FourCC("hev1"):
        case FourCC("hvc1"):
            return MEDIA_MIMETYPE_VIDEO_HEVC;
        case FourCC("H263"):
        case FourCC("h263"):
        case FourCC("S263"):
        case FourCC("s263"):
            return MEDIA_MIMETYPE_VIDEO_H263;
        case FourCC("FLV1"):  // only upper case: "flv1" is unknown video
            return MEDIA_MIMETYPE_VIDEO_H263_SORENSON;
        case FourCC("FMP4"):
        case FourCC("fmp4"):
        case FourCC("M4S2"):
        case FourCC("m4s2"):
        case FourCC("MP4V"):
        case FourCC("mp4v"):
        case FourCC("XVID"):
        case FourCC("xvid"):
            return MEDIA_MIMETYPE_VIDEO_MPEG4;
        case FourCC("MPG2"):
        case FourCC("mpg2"):
            return MEDIA_MIMETYPE_VIDEO_MPEG2;
        case FourCC("MP43"):
        case FourCC("mp43"):
            return MEDIA_MIMETYPE_VIDEO_MP43;
        case FourCC("WMV1"):
        case FourCC("wmv1"):
            return MEDIA_MIMETYPE_VIDEO_WMV1;
        case FourCC("WMV2"):
        case FourCC("wmv2"):
            return MEDIA_MIMETYPE_VIDEO_WMV2;
        case FourCC("WMV3"):
        case FourCC("wmv3"):
            return MEDIA_MIMETYPE_VIDEO_WMV3;
        case FourCC("vc-1"):
        case FourCC("WVC1"):
        case FourCC("wvc1"):
            return MEDIA_MIMETYPE_VIDEO_WVC1;
        case FourCC("VP80"):
            return MEDIA_MIMETYPE_VIDEO_VP8;
        case FourCC("VP90"):
            return MEDIA_MIMETYPE_VIDEO_VP9;
        case FourCC("av01"):
            return MEDIA_MIMETYPE_VIDEO_AV1;
        case FourCC("RV10"):
        case FourCC("rv10"):
        case FourCC("RV20"):
        case FourCC("rv20"):
        case FourCC("RV30"):
        case FourCC("rv30"):
        case FourCC("RV40"):
        case FourCC("rv40"):
            return MEDIA_MIMETYPE_VIDEO_RV;
        // Known video that no decoder here takes, DivX among it: whether DivX may be played is
        // isDivXSupported's question, not this one's.
        case FourCC("3IV2"):
        case FourCC("3iv2"):
        case FourCC("CRAM"):
        case FourCC("cram"):
        case FourCC("CVID"):
        case FourCC("cvid"):
        case FourCC("DIV1"):
        case FourCC("div1"):
        case FourCC("DIV2"):
        case FourCC("div2"):
        case FourCC("DIV3"):
        case FourCC("div3"):
        case FourCC("DIV4"):
        case FourCC("div4"):
        case FourCC("DIVX"):
        case FourCC("divx"):
        case FourCC("DX50"):
        case FourCC("dx50"):
        case FourCC("flv1"):
        case FourCC("IV41"):
        case FourCC("iv41"):
        case FourCC("IV50"):
        case FourCC("iv50"):
        case FourCC("MJPG"):
        case FourCC("mjpg"):
        case FourCC("MP41"):
        case FourCC("mp41"):
        case FourCC("MP42"):
        case FourCC("mp42"):
        case FourCC("MPEG"):
        case FourCC("mpeg"):
        case FourCC("MPG1"):
        case FourCC("mpg1"):
        case FourCC("MPG4"):
        case FourCC("mpg4"):
        case FourCC("MSS2"):
        case FourCC("mss2"):
        case FourCC("RLE "):
        case FourCC("rle "):
        case FourCC("RMP4"):
        case FourCC("rmp4"):
        case FourCC("scr2"):
        case FourCC("scrn"):
        case FourCC("SVQ1"):
        case FourCC("svq1"):
        case FourCC("VP40"):
        case FourCC("vp40"):
        case FourCC("VP50"):
        case FourCC("vp50"):
        case FourCC("VP6 "):
        case FourCC("vp6 "):
        case FourCC("VP60"):
        case FourCC("vp60"):
        case FourCC("VP61"):
        case FourCC("vp61"):
        case FourCC("VP62"):
        case FourCC("vp62"):
        case FourCC("VP6A"):
        case FourCC("vp6a"):
        case FourCC("VP70"):
        case FourCC("vp70"):
        case FourCC("WMVA"):
        case FourCC("wmva"):
            return MEDIA_MIMETYPE_VIDEO_UNKNOWN;
    }

    // The line deliberately carries no identifier: it is the same text for every miss.
    ALOGE("should not be here.");
    return MEDIA_MIMETYPE_UNKNOWN;
}

}  // namespace android
