#include "MediaReader.h"

#include "Parse.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

namespace quendra_tool {

bool MediaTrack::isWmv3() const {
    return codecTag == fourcc("WMV3") || codecTag == fourcc("wmv3");
}

bool MediaTrack::isVc1Advanced() const {
    return codecTag == fourcc("WVC1") || codecTag == fourcc("wvc1") || codecTag == fourcc("vc-1") ||
           codecId == AV_CODEC_ID_VC1;
}

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    if (av_strerror(code, text, sizeof(text)) != 0) return "error " + std::to_string(code);
    return text;
}

std::string MediaReader::open(const std::string& path) {
    AVFormatContext* context = nullptr;
    int result = avformat_open_input(&context, path.c_str(), nullptr, nullptr);
    if (result < 0) return avError(result);
    mContext.reset(context);

    // The headers of AVI, ASF, Matroska, MP4 and WAV say all that is shown. Only where they
    // leave a codec or a frame size open is the start of the stream read to find it.
    bool incomplete = false;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* codec = context->streams[i]->codecpar;
        if (codec->codec_type == AVMEDIA_TYPE_UNKNOWN ||
            (codec->codec_type == AVMEDIA_TYPE_VIDEO &&
             (codec->width == 0 || codec->height == 0))) {
            incomplete = true;
        }
    }
    if (incomplete || context->nb_streams == 0) {
        result = avformat_find_stream_info(context, nullptr);
        if (result < 0) return avError(result);
    }
    if (context->nb_streams == 0) return "no tracks";

    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        const AVCodecParameters* codec = stream->codecpar;
        MediaTrack track;
        track.index = static_cast<int>(i);
        track.type = codec->codec_type;
        const char* kind = av_get_media_type_string(codec->codec_type);
        track.kind = kind != nullptr ? kind : "unknown";
        track.codecTag = codec->codec_tag;
        track.codecId = codec->codec_id;
        track.width = codec->width;
        track.height = codec->height;
        track.extradata = codec->extradata;
        track.extradataSize = codec->extradata != nullptr ? codec->extradata_size : 0;
        track.timeBase = stream->time_base;
        mTracks.push_back(track);
    }
    return {};
}

std::string MediaReader::container() const {
    return mContext->iformat->name;
}

int MediaReader::read(AVPacket* packet) {
    return av_read_frame(mContext.get(), packet);
}

int64_t MediaReader::position() const {
    return mContext->pb != nullptr ? avio_tell(mContext->pb) : -1;
}

int64_t MediaReader::size() const {
    return mContext->pb != nullptr ? avio_size(mContext->pb) : -1;
}

int64_t MediaReader::startTime(AVRational timeBase) const {
    if (mContext->start_time == AV_NOPTS_VALUE) return 0;
    return av_rescale_q(mContext->start_time, AV_TIME_BASE_Q, timeBase);
}

}  // namespace quendra_tool
