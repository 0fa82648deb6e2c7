// SPDX-License-Identifier: Apache-2.0
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <stdint.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ByteSource.h"
#include "Deadline.h"
#include "FfmpegLog.h"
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
    // What the demuxer puts in codec_tag, first character in the least significant byte: 0, an
    // identifier of the library's kinds, or a number of the container's own (a PMT's stream
    // type).
    uint32_t codecTag = 0;
    // The codec identifier the container stores, where it is of the kinds the library answers
    // for (LibraryIdentifiers.h): the RIFF format tag (WAV, AVI, ASF, Matroska A_MS/ACM), the
    // FourCC (AVI, ASF, Matroska V_MS/VFW/FOURCC), the sample entry type (MP4, MOV).
    std::optional<uint32_t> identifier;
    AVCodecID codecId = AV_CODEC_ID_NONE;
    uint32_t width = 0;
    uint32_t height = 0;
    const uint8_t* extradata = nullptr;  // codec private data, owned by the reader
    size_t extradataSize = 0;
    AVRational timeBase = {0, 1};

    // What the container says of the track, as ffprobe shows it; 0 or empty where it says
    // nothing.
    const char* codecName = nullptr;      // FFmpeg's name for codecId ("wmv3", "pcm_s16le")
    int64_t durationTs = AV_NOPTS_VALUE;  // in timeBase
    int64_t bitRate = 0;                  // bits per second
    AVRational frameRate = {0, 1};        // the average frame rate
    int sampleRate = 0;
    int channels = 0;
    // The "language" tag (ISO 639-2: "eng"), as ffprobe shows it: UTF-8, with U+FFFD for each
    // sequence that is not.
    std::string language;

    // VC-1 Simple or Main profile, which an RCV file carries: "WMV3" or "wmv3", or no identifier
    // of the library's kinds where FFmpeg knows the codec otherwise.
    bool isWmv3() const;
    // VC-1 Advanced profile ("WVC1", "wvc1", "vc-1"), whose sequence header is in the stream.
    bool isVc1Advanced() const;
};

// A media file read with libavformat's demuxers, on one thread; each reader has a context of its
// own. The demuxer reads the one input it is given and nothing else: every further open it asks
// for (a playlist's segments, a concat list's files, an image sequence, a reference to another
// file) is refused, and no such open reaches the file system.
class MediaReader {
  public:
    MediaReader() = default;
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;
    ~MediaReader();

    // How much of the input open() reads. The headers of AVI, ASF, Matroska, MP4 and WAV name
    // every codec and frame size; the start of the stream, as ffprobe reads it, gives what they
    // leave to the packets: when the tracks start, a parser's bit rate, the frame rate measured.
    enum class Depth {
        kHeaders,     // the headers, and the stream's start only where they leave a codec open
        kTimes,       // and where the demuxer would count packet times of its own (below)
        kStreamInfo,  // the stream's start always
    };

    // Reads the container's headers from |source|, which the caller keeps until the reader is
    // gone. |name| is the input's name: demuxers see its extension only. Past |deadline| the
    // reader gives up.
    Result<void> open(ByteSource& source, const std::string& name, const Deadline& deadline = {},
                      Depth depth = Depth::kHeaders);

    // The demuxer's short name ("avi", "asf", "matroska,webm", "mov,mp4,m4a,3gp,3g2,mj2").
    std::string container() const;
    const std::vector<MediaTrack>& tracks() const { return mTracks; }
    // The file's duration in AV_TIME_BASE units and its bit rate, as libavformat's stream-info
    // pass leaves them and ffprobe shows them: AV_NOPTS_VALUE and 0 where it knows none, or where
    // the pass was not run.
    int64_t duration() const { return mDuration; }
    int64_t bitRate() const { return mBitRate; }

    // Reads |index|'s packets only: the demuxers skip the others' payloads.
    void readOnly(int index);
    // The next packet of any track read: 0, AVERROR_EOF at the end, or another error.
    int read(AVPacket* packet);
    // A failed read() in words: the demuxer's own last error line where it logged one, with
    // FFmpeg's text for the code, or why the reader gave up.
    std::string reason(int code) const;
    // Whether the input has been read to its end. Some demuxers say so with an error of their
    // own.
    bool atEnd() const;
    // Where the reader stands in the input (-1 when not known).
    int64_t position() const;

  private:
    // open()'s steps, in turn: the I/O through |mSource|, the demuxer its start names, the
    // container's headers, the stream's start where |depth| or the headers need it, the tracks,
    // and the file's duration and bit rate.
    Result<void> makeIo();
    Result<const AVInputFormat*> probeFormat(const std::string& demuxed);
    Result<void> openFormat(const std::string& demuxed, const AVInputFormat& format);
    Result<void> readStreamStart(Depth depth);
    void readTracks();
    void takeDurationAndBitRate();

    static int readInput(void* opaque, uint8_t* buffer, int size);
    static int64_t seekInput(void* opaque, int64_t offset, int whence);
    static int refuseOpen(AVFormatContext* context, AVIOContext** io, const char* url, int flags,
                          AVDictionary** options);
    static int interrupted(void* opaque);

    FfmpegMessages mMessages;  // first in, last out: closing the context may log too
    ByteSource* mSource = nullptr;
    Deadline mDeadline;
    bool mNamedOthers = false;  // the demuxer asked to open another file
    bool mGaveUp = false;       // the deadline passed
    IoContextPtr mIo;           // freed after the context that reads through it
    FormatContextPtr mContext;
    std::vector<MediaTrack> mTracks;
    int64_t mDuration = AV_NOPTS_VALUE;
    int64_t mBitRate = 0;
};

}  // namespace quendra_tool
