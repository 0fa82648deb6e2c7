// SPDX-License-Identifier: Apache-2.0
#include "MediaReader.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "ContainerSignature.h"
#include "Identifier.h"
#include "LibraryIdentifiers.h"
#include "Text.h"

extern "C" {
#include <libavcodec/codec_desc.h>
#include <libavutil/avstring.h>
#include <libavutil/error.h>
}

namespace quendra_tool {
namespace {

// The reader's buffer, chosen by measurement (bench/media sweep): large enough that a container
// of small pieces (ASF's packets of a few KB) costs one read() for many of them, small enough
// that what read() copies in is still in the cache when the demuxer copies it out again.
#ifndef QUENDRA_READ_BUFFER_KB
#define QUENDRA_READ_BUFFER_KB 64
#endif
constexpr int kIoBufferSize = QUENDRA_READ_BUFFER_KB << 10;

// The longest extension passed on to the demuxers.
constexpr size_t kMaxExtension = 8;

// The name the demuxers see: "media" and the input's own extension where it has a plain one.
// Some demuxers weigh the extension when they probe, but nothing else of a name is theirs: no
// folder to resolve a playlist's names against, no pattern to search for an image sequence.
std::string demuxerName(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return "media";
    const std::string extension = base.substr(dot + 1);
    if (extension.empty() || extension.size() > kMaxExtension) return "media";
    // An RCV file is known by its content (startsAsRcv), and read by the tool's own reader: the
    // name must not make FFmpeg's vc1test demuxer take a file that is not one.
    if (strcasecmp(extension.c_str(), "rcv") == 0) return "media";
    for (char c : extension) {
        const bool plain =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain) return "media";
    }
    return "media." + extension;
}

// Demuxers whose input is a list of other files to read. The io_open refusal holds each of
// them too, but a list (concat's) that opens its files its own way would fail with no word of
// why: these are named for what they are before they start.
bool namesOtherFiles(const AVInputFormat* format) {
    for (const char* name : {"concat", "hls", "dash", "imf"}) {
        if (strcmp(format->name, name) == 0) return true;
    }
    return false;
}

// A tag's value as ffprobe's writers print it (but XML's, which refuse control characters too):
// each sequence av_utf8_decode refuses, a byte that is not UTF-8, a surrogate, U+FFFE or U+FFFF,
// as U+FFFD, the rest as it is.
std::string asFfprobeShows(const char* value) {
    constexpr char kReplacement[] = "\xEF\xBF\xBD";
    std::string shown;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(value);
    const uint8_t* end = at + strlen(value);
    while (at < end) {
        const uint8_t* start = at;
        int32_t code;
        if (av_utf8_decode(&code, &at, end, 0) < 0) {
            shown += kReplacement;
        } else {
            shown.append(reinterpret_cast<const char*>(start), static_cast<size_t>(at - start));
        }
    }
    return shown;
}

// Matroska keeps a track in VFW or ACM form (V_MS/VFW/FOURCC, A_MS/ACM: the ones with a codec
// tag) with decode times, and gives a block before 0 no time at all. Unless the stream's start
// has been read, libavformat then counts such packets' times on its own from 0, which jump back
// where the file's own times begin; once it has been, they stay unset, each with its duration.
bool countsTimes(const AVFormatContext& context) {
    if (strstr(context.iformat->name, "matroska") == nullptr) return false;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        if (context.streams[i]->codecpar->codec_tag != 0) return true;
    }
    return false;
}

// Where a demuxer's stream-info pass reads less than FFmpeg's default probe size (5 MB) with
// the same outcome, the bytes it may read, as the "probesize" option takes them. A WAV file's
// 16-bit PCM track is probed packet by packet for another codec's stream carried as PCM (DTS or
// AC-3 from a CD image), every demuxer's probe again at each doubling of what it has gathered,
// up to 32 packets (130 KB of a 48 kHz 5.1 track). The header's S/PDIF check has already looked
// for such a stream in the first 64 KB, and the probe looks no further; nothing else of a WAV
// file is read for its stream information past the header (bench/media facts holds the reports
// against ffprobe's on every container it makes, and bench/README.md what the bound saves).
struct ProbeSize {
    const char* format;  // the demuxer's name
    const char* bytes;
};
constexpr ProbeSize kProbeSizes[] = {
        {"wav", "65536"},
};

const char* probeSizeFor(const AVInputFormat& format) {
    for (const ProbeSize& size : kProbeSizes) {
        if (strcmp(format.name, size.format) == 0) return size.bytes;
    }
    return nullptr;
}

constexpr char kNamesOthers[] =
        "it names other files to read (a playlist, a list or a sequence), and a file is read "
        "alone";

}  // namespace

void IoContextFreer::operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
}

bool MediaTrack::isWmv3() const {
    if (!identifier) return codecId == AV_CODEC_ID_WMV3;
    return *identifier == FourCC("WMV3") || *identifier == FourCC("wmv3");
}

bool MediaTrack::isVc1Advanced() const {
    const uint32_t id = identifier.value_or(0);
    return id == FourCC("WVC1") || id == FourCC("wvc1") || id == FourCC("vc-1") ||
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
}

int MediaReader::readInput(void* opaque, uint8_t* buffer, int size) {
    MediaReader* reader = static_cast<MediaReader*>(opaque);
    const ssize_t n = reader->mSource->readBytes(buffer, static_cast<size_t>(size));
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    if (n == -ETIMEDOUT && reader->mDeadline.passed()) {
        reader->mGaveUp = true;
        return AVERROR_EXIT;
    }
    return AVERROR(static_cast<int>(-n));
}

int64_t MediaReader::seekInput(void* opaque, int64_t offset, int whence) {
    ByteSource* source = static_cast<MediaReader*>(opaque)->mSource;
    if (whence == AVSEEK_SIZE) {
        const int64_t size = source->size();
        return size >= 0 ? size : AVERROR(ENOSYS);
    }
    const int64_t at = source->seek(offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(static_cast<int>(-at)) : at;
}

int MediaReader::refuseOpen(AVFormatContext* context, AVIOContext**, const char*, int,
                            AVDictionary**) {
    // Nested demuxers (concat's) share the opaque field, so each open reaches this reader.
    static_cast<MediaReader*>(context->opaque)->mNamedOthers = true;
    return AVERROR(EPERM);
}

int MediaReader::interrupted(void* opaque) {
    MediaReader* reader = static_cast<MediaReader*>(opaque);
    if (!reader->mDeadline.passed()) return 0;
    reader->mGaveUp = true;
    return 1;
}

Result<void> MediaReader::open(ByteSource& source, const std::string& name,
                               const Deadline& deadline, Depth depth) {
    mSource = &source;
    mDeadline = deadline;
    mMessages.setName(shownName(name));
    mMessages.clear();
    // Demuxers take an empty file for a damaged one of whatever its name says.
    if (source.seekable() && source.size() == 0) return Result<void>::failure("the file is empty");
    if (Result<void> io = makeIo(); !io) return io;
    // A nested demuxer that opens files its own way finds no protocol it may use: a name that
    // matches none refuses them all before any reaches the file system.
    const std::string demuxed = demuxerName(name);
    Result<const AVInputFormat*> format = probeFormat(demuxed);
    if (!format) return Result<void>::failure(format.reason());
    if (Result<void> opened = openFormat(demuxed, **format); !opened) return opened;
    if (Result<void> read = readStreamStart(depth); !read) return read;
    readTracks();
    takeDurationAndBitRate();
    return Result<void>::ok();
}

Result<void> MediaReader::makeIo() {
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    if (buffer == nullptr) return Result<void>::failure(avError(AVERROR(ENOMEM)));
    // A FIFO or a terminal cannot seek: demuxers then read it as a stream, as FFmpeg's own file
    // protocol would have them.
    AVIOContext* io = avio_alloc_context(buffer, kIoBufferSize, 0, this, readInput, nullptr,
                                         mSource->seekable() ? seekInput : nullptr);
    if (io == nullptr) {
        av_free(buffer);
        return Result<void>::failure(avError(AVERROR(ENOMEM)));
    }
    mIo.reset(io);
    return Result<void>::ok();
}

Result<const AVInputFormat*> MediaReader::probeFormat(const std::string& demuxed) {
    using Probed = Result<const AVInputFormat*>;
    // A container its first bytes name beyond doubt is opened by its demuxer: FFmpeg's probe
    // would ask every demuxer it has to look at them, and choose the same one.
    const AVInputFormat* format = nullptr;
    Result<std::vector<uint8_t>> start = mSource->peek(kSignatureBytes);
    if (!start) return Probed::failure(start.reason());
    if (const char* known = demuxerBySignature(start->data(), start->size())) {
        format = av_find_input_format(known);
    }
    const int result = format != nullptr ? 0
                                         : av_probe_input_buffer2(mIo.get(), &format,
                                                                  demuxed.c_str(), nullptr, 0, 0);
    if (result < 0) {
        if (result == AVERROR_INVALIDDATA && !mGaveUp) {
            return Probed::failure("no format FFmpeg reads matches its start (" + avError(result) +
                                   ")");
        }
        return Probed::failure(reason(result));
    }
    if (namesOtherFiles(format)) {
        mNamedOthers = true;
        return Probed::failure(reason(0));
    }
    return format;
}

Result<void> MediaReader::openFormat(const std::string& demuxed, const AVInputFormat& format) {
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) return Result<void>::failure(avError(AVERROR(ENOMEM)));
    context->pb = mIo.get();
    context->opaque = this;
    context->io_open = refuseOpen;
    context->interrupt_callback = {interrupted, this};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "none", 0);
    // As ffprobe opens an MPEG-TS file: each program's map read, not the first alone, which
    // decides what the stream-info pass reads first (an ADTS track's bit rate follows from it).
    av_dict_set(&options, "scan_all_pmts", "1", 0);
    if (const char* bytes = probeSizeFor(format)) av_dict_set(&options, "probesize", bytes, 0);
    const int result = avformat_open_input(&context, demuxed.c_str(), &format, &options);
    av_dict_free(&options);
    if (result < 0) return Result<void>::failure(reason(result));  // the context is freed
    mContext.reset(context);
    return Result<void>::ok();
}

Result<void> MediaReader::readStreamStart(Depth depth) {
    // The headers of AVI, ASF, Matroska, MP4 and WAV name the codecs. Only where they leave a
    // codec or a frame size open, or where the caller asks, is the start of the stream read.
    AVFormatContext* context = mContext.get();
    bool incomplete = context->nb_streams == 0 || depth == Depth::kStreamInfo ||
                      (depth == Depth::kTimes && countsTimes(*context));
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* codec = context->streams[i]->codecpar;
        if (codec->codec_type == AVMEDIA_TYPE_UNKNOWN ||
            (codec->codec_type == AVMEDIA_TYPE_VIDEO &&
             (codec->width == 0 || codec->height == 0))) {
            incomplete = true;
        }
    }
    if (!incomplete) return Result<void>::ok();
    const int result = avformat_find_stream_info(context, nullptr);
    if (result < 0) return Result<void>::failure(reason(result));
    return Result<void>::ok();
}

void MediaReader::readTracks() {
    const AVFormatContext& context = *mContext;
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream* stream = context.streams[i];
        const AVCodecParameters* codec = stream->codecpar;
        MediaTrack track;
        track.index = static_cast<int>(i);
        track.type = codec->codec_type;
        const char* kind = av_get_media_type_string(codec->codec_type);
        track.kind = kind != nullptr ? kind : "unknown";
        track.codecTag = codec->codec_tag;
        track.identifier = libraryIdentifier(context.iformat->name, codec->codec_tag);
        track.codecId = codec->codec_id;
        // The container's unsigned sizes, as it stores them.
        track.width = static_cast<uint32_t>(codec->width);
        track.height = static_cast<uint32_t>(codec->height);
        track.extradata = codec->extradata;
        track.extradataSize =
                codec->extradata != nullptr ? static_cast<size_t>(codec->extradata_size) : 0;
        track.timeBase = stream->time_base;
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->codec_id);
        if (descriptor != nullptr) track.codecName = descriptor->name;
        track.durationTs = stream->duration;
        track.bitRate = codec->bit_rate;
        track.frameRate = stream->avg_frame_rate;
        if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
            track.sampleRate = codec->sample_rate;
            track.channels = codec->ch_layout.nb_channels;
        }
        // The key as ffprobe's tags.language has it: an Ogg file's LANGUAGE comment is another.
        if (const AVDictionaryEntry* tag =
                    av_dict_get(stream->metadata, "language", nullptr, AV_DICT_MATCH_CASE)) {
            track.language = asFfprobeShows(tag->value);
        }
        mTracks.push_back(track);
    }
}

void MediaReader::takeDurationAndBitRate() {
    // libavformat's own, with nothing made up where it knows none: a file whose tracks say no
    // duration (or 0) has none.
    mDuration = mContext->duration;
    mBitRate = mContext->bit_rate;
}

std::string MediaReader::reason(int code) const {
    if (mGaveUp) return mDeadline.reason();
    if (mNamedOthers) return kNamesOthers;
    std::string said = avError(code);
    const std::string& specific = mMessages.lastError();
    if (specific.empty() || specific == said) return said;
    return specific + " (" + said + ")";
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
    mMessages.clear();  // a line about an earlier packet is not this one's reason
    return av_read_frame(mContext.get(), packet);
}

bool MediaReader::atEnd() const {
    return mContext->pb != nullptr && avio_feof(mContext->pb);
}

int64_t MediaReader::position() const {
    return mContext->pb != nullptr ? avio_tell(mContext->pb) : -1;
}

}  // namespace quendra_tool
