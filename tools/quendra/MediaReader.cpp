#include "MediaReader.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include "Identifier.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mathematics.h>
}

namespace quendra_tool {
namespace {

// The reader's buffer: large enough that a container of small pieces (ASF's packets of a few KB)
// costs one read() for many of them.
constexpr int kIoBufferSize = 256 << 10;

int readFile(void* opaque, uint8_t* buffer, int size) {
    const int fd = *static_cast<const int*>(opaque);
    while (true) {
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(size));
        if (n > 0) return static_cast<int>(n);
        if (n == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

int64_t seekFile(void* opaque, int64_t offset, int whence) {
    const int fd = *static_cast<const int*>(opaque);
    if (whence == AVSEEK_SIZE) {
        struct stat st;
        if (fstat(fd, &st) != 0) return AVERROR(errno);
        return S_ISREG(st.st_mode) ? st.st_size : AVERROR(ENOSYS);
    }
    const off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// "http://host/x.asf", "file:w.asf": a name that is not a file here but reads as a URL.
bool looksLikeUrl(const std::string& path) {
    const size_t colon = path.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = path[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) {
            return false;
        }
    }
    return true;
}

}  // namespace

void IoContextFreer::operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
}

bool MediaTrack::isWmv3() const {
    if (codecTag == 0) return codecId == AV_CODEC_ID_WMV3;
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

MediaReader::~MediaReader() {
    mContext.reset();
    mIo.reset();
    if (mFd >= 0) close(mFd);
}

Result<void> MediaReader::openFile(const std::string& path, FileKind kind) {
    // A walk's file is opened without waiting: one that has turned into a FIFO since the walk saw
    // it must not hold the whole walk up.
    const int flags =
            O_RDONLY | O_CLOEXEC | O_NOCTTY | (kind == FileKind::kRegularOnly ? O_NONBLOCK : 0);
    mFd = ::open(path.c_str(), flags);
    if (mFd < 0) {
        const int error = errno;
        if (error == ENOENT && looksLikeUrl(path)) {
            return Result<void>::failure(
                    "not a local file (no file has this name, and a URL is "
                    "never read: PATH names a file)");
        }
        return Result<void>::failure(strerror(error));
    }
    if (fstat(mFd, &mStatus) != 0) return Result<void>::failure(strerror(errno));
    if (kind == FileKind::kRegularOnly) {
        if (!S_ISREG(mStatus.st_mode)) return Result<void>::failure("not a regular file");
        fcntl(mFd, F_SETFL, fcntl(mFd, F_GETFL) & ~O_NONBLOCK);
    }
    if (S_ISDIR(mStatus.st_mode)) return Result<void>::failure(strerror(EISDIR));
    mPath = path;
    return Result<void>::ok();
}

Result<void> MediaReader::readHeaders() {
    // A FIFO or a terminal cannot seek: demuxers then read it as a stream, as FFmpeg's own file
    // protocol would have them.
    const bool seekable = lseek(mFd, 0, SEEK_CUR) >= 0;
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) return Result<void>::failure(avError(AVERROR(ENOMEM)));
    AVIOContext* io = avio_alloc_context(buffer, kIoBufferSize, 0, &mFd, readFile, nullptr,
                                         seekable ? seekFile : nullptr);
    if (io == nullptr) {
        av_free(buffer);
        return Result<void>::failure(avError(AVERROR(ENOMEM)));
    }
    mIo.reset(io);
    return open(io, mPath);
}

Result<void> MediaReader::readHeaders(AVIOContext* io, const std::string& name) {
    return open(io, name);
}

Result<void> MediaReader::open(AVIOContext* io, const std::string& name) {
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) return Result<void>::failure(avError(AVERROR(ENOMEM)));
    context->pb = io;
    // A demuxer that opens further files (a playlist's segments) may open local files only.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    int result = avformat_open_input(&context, name.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (result < 0) return Result<void>::failure(avError(result));  // the context is freed
    mContext.reset(context);

    // The headers of AVI, ASF, Matroska, MP4, WAV and RCV say all that is shown. Only where they
    // leave a codec or a frame size open is the start of the stream read to find it.
    bool incomplete = context->nb_streams == 0;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* codec = context->streams[i]->codecpar;
        if (codec->codec_type == AVMEDIA_TYPE_UNKNOWN ||
            (codec->codec_type == AVMEDIA_TYPE_VIDEO &&
             (codec->width == 0 || codec->height == 0))) {
            incomplete = true;
        }
    }
    if (incomplete) {
        result = avformat_find_stream_info(context, nullptr);
        if (result < 0) return Result<void>::failure(avError(result));
    }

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
    return Result<void>::ok();
}

std::string MediaReader::container() const {
    return mContext->iformat->name;
}

void MediaReader::readOnly(int index) {
    for (unsigned i = 0; i < mContext->nb_streams; ++i) {
        mContext->streams[i]->discard =
                static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    }
}

int MediaReader::read(AVPacket* packet) {
    return av_read_frame(mContext.get(), packet);
}

bool MediaReader::atEnd() const {
    return mContext->pb != nullptr && avio_feof(mContext->pb);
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
