// SPDX-License-Identifier: Apache-2.0
#pragma once

// The media that ProbeTest reads: a file for each container and codec pair FFmpeg's encoders and
// muxers (and make_wmv3) can make, with the identifiers each container must store. A ctest
// fixture (make_probe_media) makes them once into a folder that every ProbeTest process reads;
// bench/media makes them the same way for its corpus.

#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/CodecId.h"

namespace quendra_test {

// The container stores no identifier of the kinds the library answers for: none at all, or a
// number of its own (a PMT's stream type).
constexpr uint32_t kNone = 0;

struct MediaCase {
    const char* name;
    std::vector<std::string> make;  // ffmpeg's arguments after its inputs, or make_wmv3's
    bool wmv3;
    std::vector<uint32_t> ids;  // the identifier the container must store, track by track
};

inline const std::vector<std::string> kVideo = {"-f", "lavfi", "-i",
                                                "testsrc=size=176x144:rate=10"};
inline const std::vector<std::string> kAudio = {"-f", "lavfi", "-i", "sine=sample_rate=22050"};
inline const std::vector<std::string> kBoth = {"-f", "lavfi", "-i", "testsrc=size=176x144:rate=10",
                                               "-f", "lavfi", "-i", "sine=sample_rate=22050"};

inline const std::vector<MediaCase>& mediaCases() {
    static const std::vector<MediaCase> cases = {
            {"dx50.avi", {"-c:v", "mpeg4", "-vtag", "DX50"}, false, {CodecId("DX50").value}},
            {"xvid.avi", {"-c:v", "mpeg4", "-vtag", "XVID"}, false, {CodecId("XVID").value}},
            {"divx.avi", {"-c:v", "mpeg4", "-vtag", "DIVX"}, false, {CodecId("DIVX").value}},
            {"unknown-tag.avi",
             {"-c:v", "mpeg4", "-vtag", "QQQQ", "-strict", "-1"},
             false,
             {CodecId("QQQQ").value}},
            {"mp43.avi", {"-c:v", "msmpeg4v3"}, false, {CodecId("MP43").value}},
            {"div3.avi", {"-c:v", "msmpeg4v3", "-vtag", "DIV3"}, false, {CodecId("DIV3").value}},
            {"flv1.avi", {"-c:v", "flv"}, false, {CodecId("FLV1").value}},
            {"mjpg.avi", {"-c:v", "mjpeg"}, false, {CodecId("MJPG").value}},
            {"vp8.avi", {"-c:v", "libvpx"}, false, {CodecId("VP80").value}},
            {"wmv1.asf", {"-c:v", "wmv1", "-c:a", "wmav1"}, false, {CodecId("WMV1").value, 0x0160}},
            {"wmv2.asf", {"-c:v", "wmv2", "-c:a", "wmav2"}, false, {CodecId("WMV2").value, 0x0161}},
            {"pcm.wav", {"-c:a", "pcm_s16le"}, false, {0x0001}},
            {"float.wav", {"-c:a", "pcm_f32le"}, false, {0x0003}},
            {"alaw.wav", {"-c:a", "pcm_alaw"}, false, {0x0006}},
            {"ms-adpcm.wav", {"-c:a", "adpcm_ms"}, false, {0x0002}},
            {"ima-adpcm.wav", {"-c:a", "adpcm_ima_wav"}, false, {0x0011}},
            {"mp2.wav", {"-c:a", "mp2"}, false, {0x0050}},
            {"mp3.wav", {"-c:a", "libmp3lame"}, false, {0x0055}},
            {"ac3.wav", {"-c:a", "ac3"}, false, {0x2000}},
            // 24-bit samples: the format tag is WAVE_FORMAT_EXTENSIBLE (0xFFFE), and what shows
            // is the sub-format's tag, which a WAV parser passes on.
            {"pcm24.wav", {"-c:a", "pcm_s24le"}, false, {0x0001}},
            {"h264.mp4",
             {"-c:v", "libx264", "-c:a", "aac"},
             false,
             {CodecId("avc1").value, CodecId("mp4a").value}},
            {"native.mkv", {"-c:v", "mpeg4", "-c:a", "libvorbis"}, false, {kNone, kNone}},
            // A rate that is not a whole number, and a language tag.
            {"language.mkv",
             {"-c:v", "mpeg4", "-r", "30000/1001", "-c:a", "libvorbis", "-metadata:s:a:0",
              "language=fra"},
             false,
             {kNone, kNone}},
            {"vfw.mkv",
             {"-c:v", "wmv2", "-c:a", "adpcm_ms"},
             false,
             {CodecId("WMV2").value, 0x0002}},
            // The other containers whose identifiers are of the library's kinds.
            {"mpeg2.wtv",
             {"-c:v", "mpeg2video", "-c:a", "mp2"},
             false,
             {CodecId("mpg2").value, 0x0050}},
            {"pcm.w64", {"-vn", "-c:a", "pcm_s16le"}, false, {0x0001}},
            {"rv20.rm",
             {"-c:v", "rv20", "-c:a", "ac3"},
             false,
             {CodecId("RV20").value, CodecId("dnet").value}},
            {"vp8.ivf", {"-c:v", "libvpx"}, false, {CodecId("VP80").value}},
            // Containers whose codec_tag is a number of their own: a PMT's stream types (0x02,
            // 0x04), NUT's codes.
            {"mpeg2.ts", {"-c:v", "mpeg2video", "-c:a", "mp2"}, false, {kNone, kNone}},
            {"mpeg4.nut", {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}, false, {kNone, kNone}},
            // Durations: DV and MXF, and an AVI track with no frames, whose file has none.
            {"dv.dv",
             {"-c:v", "dvvideo", "-s", "720x576", "-r", "25", "-pix_fmt", "yuv420p", "-c:a",
              "pcm_s16le", "-ar", "48000", "-ac", "2"},
             false,
             {kNone, kNone}},
            {"mpeg2.mxf",
             {"-c:v", "mpeg2video", "-r", "25", "-c:a", "pcm_s16le", "-ar", "48000"},
             false,
             {kNone, kNone}},
            {"no-frames.avi", {"-c:v", "mpeg4", "-frames:v", "0"}, false, {CodecId("FMP4").value}},
            // Languages as ffprobe's tags.language has them: an Ogg LANGUAGE comment is none;
            // each sequence that is not UTF-8 is one U+FFFD: a stray byte, a lead byte cut short,
            // a surrogate's three bytes, and U+FFFE, which UTF-8 readers refuse.
            {"language.ogg",
             {"-vn", "-c:a", "libvorbis", "-metadata:s:a:0", "LANGUAGE=fra"},
             false,
             {kNone}},
            {"odd-language.mkv",
             {"-vn", "-c:a", "libvorbis", "-metadata:s:a:0",
              "language=e\xFF"
              "n\xC3"
              "x\xED\xA0\x80"
              "y\xEF\xBF\xBE"
              "z\xC3\xA9"},
             false,
             {kNone}},
            {"wmv3.asf",
             {"asf", "4FF91A11", "352", "288", "10", "audio=1"},
             true,
             {0x0161, CodecId("WMV3").value}},
            {"wmv3.avi", {"avi", "05138987", "176", "144", "10"}, true, {CodecId("WMV3").value}},
            {"wmv3.mkv",
             {"matroska", "4EAD2A41", "640", "480", "10", "tag=wmv3"},
             true,
             {CodecId("wmv3").value}},
    };
    return cases;
}

// Which inputs each case feeds ffmpeg: audio-only containers get the sine alone.
inline const std::vector<std::string>& inputsFor(const MediaCase& c) {
    std::string name = c.name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".wav") == 0) return kAudio;
    bool audio = std::any_of(c.make.begin(), c.make.end(),
                             [](const std::string& w) { return w == "-c:a"; });
    return audio ? kBoth : kVideo;
}

}  // namespace quendra_test
