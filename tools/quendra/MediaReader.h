#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <stdint.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "Result.h"

namespace quendra_tool {

// FFmpeg's objects, each with the owner that frees it, so an early return frees everything.
struct FormatContextCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextCloser>;

struct IoContextFreer {
    void operator()(AVIOContext* io) const;
};
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextFreer>;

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

    // VC-1 Simple or Main profile, which an RCV file carries: "WMV3" or "wmv3", or no identifier
    // at all where FFmpeg knows the codec otherwise (an RCV file's own track).
    bool isWmv3() const;
    // VC-1 Advanced profile ("WVC1", "wvc1", "vc-1"), whose sequence header is in the stream.
    bool isVc1Advanced() const;
};

// What a file named on the command line may be, and what one found by a walk may be.
enum class FileKind {
    kAsGiven,      // opened as it stands: a FIFO or a device is read too
    kRegularOnly,  // a regular file, else refused without waiting: a walk passes over the rest
};

// A media file read with libavformat's demuxers, on one thread. Each reader has a context of its
// own. A path is always a local file, opened by the reader itself: never a URL, and any
// character in a name is just a character.
class MediaReader {
  public:
    MediaReader() = default;
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;
    ~MediaReader();

    // Opens |path| for reading, without reading from it yet.
    Result<void> openFile(const std::string& path, FileKind kind = FileKind::kAsGiven);
    // The open file's status: what an output must not be.
    const struct stat& fileStatus() const { return mStatus; }

    // Reads the container's headers: from the file opened, or from |io| (which the caller owns
    // and keeps until the reader is gone). |name| is the name demuxers see.
    Result<void> readHeaders();
    Result<void> readHeaders(AVIOContext* io, const std::string& name);

    // The demuxer's short name ("avi", "asf", "matroska,webm", "mov,mp4,m4a,3gp,3g2,mj2").
    std::string container() const;
    const std::vector<MediaTrack>& tracks() const { return mTracks; }

    // Reads |index|'s packets only: the demuxers skip the others' payloads.
    void readOnly(int index);
    // The next packet of any track read: 0, AVERROR_EOF at the end, or another error.
    int read(AVPacket* packet);
    // Whether the input has been read to its end. Some demuxers say so with an error of their
    // own (FFmpeg's RCV demuxer gives EIO past its last frame record).
    bool atEnd() const;
    // Where the reader stands in the input, and the input's size (-1 when not known).
    int64_t position() const;
    int64_t size() const;
    // The container's start time in |timeBase|, 0 where it has none.
    int64_t startTime(AVRational timeBase) const;

  private:
    Result<void> open(AVIOContext* io, const std::string& name);

    int mFd = -1;
    struct stat mStatus = {};
    std::string mPath;
    IoContextPtr mIo;  // freed after the context that reads through it
    FormatContextPtr mContext;
    std::vector<MediaTrack> mTracks;
};

}  // namespace quendra_tool
