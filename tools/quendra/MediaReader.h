#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

namespace quendra_tool {

// FFmpeg's objects, each with the owner that frees it, so an early return frees everything.
struct FormatContextCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;

struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

// A libav* error code as one line of text.
std::string avError(int code);

// One track as its container stores it.
struct MediaTrack {
    int index = 0;
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    const char* kind = "unknown";  // "video", "audio", "subtitle", ...
    // The codec identifier the container stores: the RIFF format tag (WAV, AVI, ASF, Matroska
    // A_MS/ACM), the FourCC (AVI, ASF, Matroska V_MS/VFW/FOURCC) or the sample entry type (MP4,
    // MOV), first character in the least significant byte. 0 where the container stores none.
    uint32_t codecTag = 0;
    AVCodecID codecId = AV_CODEC_ID_NONE;
    int width = 0;
    int height = 0;
    const uint8_t* extradata = nullptr;  // codec private data, owned by the reader
    int extradataSize = 0;
    AVRational timeBase = {0, 1};

    // VC-1 Simple or Main profile, which an RCV file carries: "WMV3" or "wmv3".
    bool isWmv3() const;
    // VC-1 Advanced profile ("WVC1", "wvc1", "vc-1"), whose sequence header is in the stream.
    bool isVc1Advanced() const;
};

// A media file opened with libavformat's demuxers, for reading its tracks and packets on one
// thread. Each reader has a context of its own.
class MediaReader {
  public:
    // Opens |path| and reads the container's headers. Returns the reason on failure.
    std::string open(const std::string& path);

    // The demuxer's short name ("avi", "asf", "matroska,webm", "mov,mp4,m4a,3gp,3g2,mj2").
    std::string container() const;
    const std::vector<MediaTrack>& tracks() const { return mTracks; }

    // The next packet of any track: 0, AVERROR_EOF at the end, or another error.
    int read(AVPacket* packet);
    // Where the reader stands in the input, and the input's size (-1 when not known).
    int64_t position() const;
    int64_t size() const;
    // The container's start time in |timeBase|, 0 where it has none.
    int64_t startTime(AVRational timeBase) const;

  private:
    FormatContextPtr mContext;
    std::vector<MediaTrack> mTracks;
};

}  // namespace quendra_tool
