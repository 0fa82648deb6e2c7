// SPDX-License-Identifier: Apache-2.0
// make_wmv3: writes a WMV3 video track of made-up packets through libavformat's muxers, since
// FFmpeg has no WMV3 encoder. The track's codec private data is the STRUCT_C given (or as many
// bytes of it as asked), its frame size the one given, and its packets follow a fixed pattern of
// sizes, key frames and contents that a test can compute again.
//
//   make_wmv3 OUT FORMAT STRUCT_C WIDTH HEIGHT FRAMES [option=value...]
//
// FORMAT is a libavformat muxer name: asf, avi, matroska. Options:
//   size=N       frame i is N + (i * 37) % 101 bytes (default 200); size=0 makes every frame empty
//   key=K        every K-th frame, the first included, is a key frame (default 5)
//   fps=F        frames per second; frame i is shown at i / F seconds (default 25)
//   tag=CODE     the FourCC stored for the track (default WMV3); WVC1 marks it VC-1 Advanced
//   private=B    bytes of codec private data, 0 to 4 (default 4)
//   audio=1      an audio track (WMA 2 tag, silence packets) before the video

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>

namespace {

int fail(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(code, text, sizeof(text));
    fprintf(stderr, "make_wmv3: %s: %s\n", what, text);
    return 1;
}

uint32_t tagOf(const std::string& code) {
    return MKTAG(code[0], code[1], code[2], code[3]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 7) {
        fprintf(stderr, "usage: make_wmv3 OUT FORMAT STRUCT_C WIDTH HEIGHT FRAMES [opt=val...]\n");
        return 2;
    }
    const char* out = argv[1];
    const char* format = argv[2];
    uint32_t structC = static_cast<uint32_t>(strtoul(argv[3], nullptr, 16));
    int width = atoi(argv[4]);
    int height = atoi(argv[5]);
    long frames = atol(argv[6]);
    std::map<std::string, std::string> options = {{"size", "200"},  {"key", "5"},
                                                  {"fps", "25"},    {"tag", "WMV3"},
                                                  {"private", "4"}, {"audio", "0"}};
    for (int i = 7; i < argc; ++i) {
        std::string word = argv[i];
        size_t equals = word.find('=');
        if (equals == std::string::npos || !options.count(word.substr(0, equals))) {
            fprintf(stderr, "make_wmv3: unknown option %s\n", argv[i]);
            return 2;
        }
        options[word.substr(0, equals)] = word.substr(equals + 1);
    }
    const long size = atol(options["size"].c_str());
    const long key = atol(options["key"].c_str());
    const int fps = atoi(options["fps"].c_str());
    const std::string tag = options["tag"];
    const int privateBytes = atoi(options["private"].c_str());

    av_log_set_level(AV_LOG_ERROR);
    AVFormatContext* context = nullptr;
    int result = avformat_alloc_output_context2(&context, nullptr, format, out);
    if (result < 0) return fail("no such muxer", result);

    AVStream* audio = nullptr;
    if (options["audio"] == "1") {
        audio = avformat_new_stream(context, nullptr);
        audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        audio->codecpar->codec_id = AV_CODEC_ID_WMAV2;
        audio->codecpar->codec_tag = 0x0161;
        audio->codecpar->sample_rate = 22050;
        audio->codecpar->ch_layout = AV_CHANNEL_LAYOUT_MONO;
        audio->codecpar->bit_rate = 32000;
        audio->codecpar->block_align = 186;
        audio->time_base = {1, 1000};
    }

    AVStream* video = avformat_new_stream(context, nullptr);
    AVCodecParameters* codec = video->codecpar;
    codec->codec_type = AVMEDIA_TYPE_VIDEO;
    codec->codec_id = tag == "WVC1" || tag == "wvc1" ? AV_CODEC_ID_VC1 : AV_CODEC_ID_WMV3;
    codec->codec_tag = tagOf(tag);
    codec->width = width;
    codec->height = height;
    if (privateBytes > 0) {
        codec->extradata = static_cast<uint8_t*>(av_mallocz(4 + AV_INPUT_BUFFER_PADDING_SIZE));
        codec->extradata_size = privateBytes;
        for (int i = 0; i < 4; ++i)
            codec->extradata[i] = static_cast<uint8_t>(structC >> (24 - 8 * i));
    }
    video->time_base = {1, fps};
    video->avg_frame_rate = {fps, 1};

    if (!(context->oformat->flags & AVFMT_NOFILE)) {
        result = avio_open(&context->pb, out, AVIO_FLAG_WRITE);
        if (result < 0) return fail("cannot open the output", result);
    }
    result = avformat_write_header(context, nullptr);
    if (result < 0) return fail("cannot write the header", result);

    AVPacket* packet = av_packet_alloc();
    int64_t audioTime = -1;
    for (long i = 0; i < frames; ++i) {
        if (audio != nullptr) {
            av_new_packet(packet, 186);
            memset(packet->data, 0, 186);
            packet->stream_index = audio->index;
            // A coarse audio time base (AVI's) must still see times that rise.
            audioTime = std::max(audioTime + 1, av_rescale_q(i, {1, fps}, audio->time_base));
            packet->pts = packet->dts = audioTime;
            packet->flags = AV_PKT_FLAG_KEY;
            result = av_interleaved_write_frame(context, packet);
            if (result < 0) return fail("cannot write an audio packet", result);
        }
        long bytes = size == 0 ? 0 : size + (i * 37) % 101;
        av_new_packet(packet, static_cast<int>(bytes));
        for (long j = 0; j < bytes; ++j) packet->data[j] = static_cast<uint8_t>(i * 7 + j);
        packet->stream_index = video->index;
        packet->pts = packet->dts = av_rescale_q(i, {1, fps}, video->time_base);
        packet->duration = av_rescale_q(1, {1, fps}, video->time_base);
        packet->flags = i % key == 0 ? AV_PKT_FLAG_KEY : 0;
        result = av_interleaved_write_frame(context, packet);
        if (result < 0) return fail("cannot write a video packet", result);
    }
    av_packet_free(&packet);
    result = av_write_trailer(context);
    if (result < 0) return fail("cannot write the trailer", result);
    if (!(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
    avformat_free_context(context);
    return 0;
}
