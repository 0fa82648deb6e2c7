// The media commands' own code on any bytes, read from memory through an AVIOContext: the
// reader over libavformat, the probe of one file with its report as JSON and as text, and rcv's
// conversion of the first WMV3 track into memory. Beyond not failing, the results must be
// right: the JSON line parses and says what the reader found, a track's answers are the
// library's for its identifier, and an RCV file has NUMFRAMES frame records whose sizes add up
// to its length, under the library's header for the track's STRUCT_C and size.

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <media/stagefright/foundation/MediaDefs.h>
#include <quendra.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "ByteSink.h"
#include "DivxInputs.h"
#include "Failure.h"
#include "FileProbe.h"
#include "LibraryLog.h"
#include "MediaReader.h"
#include "RcvFormat.h"
#include "RcvWriter.h"

namespace {

using namespace quendra_tool;

constexpr int kIoBufferSize = 4096;

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t at;
};

int readMemory(void* opaque, uint8_t* buffer, int size) {
    Memory* memory = static_cast<Memory*>(opaque);
    const size_t left = memory->size - memory->at;
    if (left == 0) return AVERROR_EOF;
    const size_t n = std::min(left, static_cast<size_t>(size));
    memcpy(buffer, memory->data + memory->at, n);
    memory->at += n;
    return static_cast<int>(n);
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) {
    Memory* memory = static_cast<Memory*>(opaque);
    const int64_t size = static_cast<int64_t>(memory->size);
    int64_t at;
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            at = offset;
            break;
        case SEEK_CUR:
            at = static_cast<int64_t>(memory->at) + offset;
            break;
        case SEEK_END:
            at = size + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    if (at < 0 || at > size) return AVERROR(EINVAL);
    memory->at = static_cast<size_t>(at);
    return at;
}

// In place of the output file: the bytes in memory, rewritten in place only where written.
class MemorySink : public ByteSink {
  public:
    void write(const void* data, size_t size) override {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        mBytes.insert(mBytes.end(), bytes, bytes + size);
    }
    void writeAt(off_t offset, const void* data, size_t size) override {
        if (offset < 0 || static_cast<size_t>(offset) + size > mBytes.size()) abort();
        memcpy(mBytes.data() + offset, data, size);
    }
    bool failed() const override { return false; }
    uint64_t written() const override { return mBytes.size(); }
    const std::vector<uint8_t>& bytes() const { return mBytes; }

  private:
    std::vector<uint8_t> mBytes;
};

void check(bool ok) {
    if (!ok) abort();
}

// The report must be the library's answers for what the reader found, rendered both ways.
void checkReport(const MediaReader& reader, const FileReport& report) {
    const std::vector<MediaTrack>& tracks = reader.tracks();
    check(report.tracks.size() == tracks.size());
    const nlohmann::json json = nlohmann::json::parse(jsonReport(report));  // throws: not JSON
    check(json["path"] == report.path && json["tracks"].size() == tracks.size());
    const std::string text = textReport(report);
    check(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) == tracks.size() + 1);

    for (size_t i = 0; i < tracks.size(); ++i) {
        const MediaTrack& track = tracks[i];
        const TrackReport& answer = report.tracks[i];
        const nlohmann::json& entry = json["tracks"][i];
        if (track.codecTag == 0) {
            check(!answer.codecId && !answer.mime && !answer.miss && entry["codec_id"].is_null());
        } else {
            const char* mime = android::FourCC2MIME(track.codecTag);
            check(answer.codecId == track.codecTag && entry["codec_id"] == track.codecTag);
            check(answer.mime && *answer.mime == mime && entry["mime"] == mime);
            check(answer.miss == (mime == android::MEDIA_MIMETYPE_UNKNOWN));
            check(answer.divxSupported.has_value() == isDivXCode(track.codecTag));
            if (answer.divxSupported) {
                check(*answer.divxSupported == android::isDivXSupported(track.codecTag));
            }
        }
        const bool structC = track.isWmv3() && track.extradataSize >= 4;
        check(answer.structC.has_value() == structC && entry.contains("struct_c") == structC);
        if (structC) check(*answer.structC == rcv::structCText(track.extradata));
    }
}

void checkRcv(const MediaTrack& track, const std::vector<uint8_t>& file, uint32_t frames) {
    check(file.size() >= rcv::kHeaderSize);
    rcv::StructC structC;
    std::copy(track.extradata, track.extradata + rcv::kStructCSize, structC.begin());
    const rcv::Header library =
            rcv::libraryHeader(structC, track.width, track.height, frames).bytes;
    check(memcmp(file.data(), library.data(), rcv::kFrameRateOffset) == 0);
    check(rcv::readLE32(file.data() + rcv::kFrameRateOffset) == rcv::kVariableFrameRate);

    // NUMFRAMES frame records, whose sizes add up to the file's length.
    uint64_t count = 0;
    size_t at = rcv::kHeaderSize;
    while (at < file.size()) {
        check(file.size() - at >= rcv::kFrameRecordHeaderSize);
        const uint32_t size = rcv::readLE32(file.data() + at) & ~rcv::kKeyFrame;
        check(size > 0 && size <= rcv::kMaxFrameSize);
        at += rcv::kFrameRecordHeaderSize + size;
        ++count;
    }
    check(at == file.size() && count == frames && rcv::readLE24(file.data()) == frames);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        av_log_set_level(AV_LOG_QUIET);
        countLibraryLines(false);
        return true;
    }();
    (void)once;

    Memory memory = {data, size, 0};
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    IoContextPtr io(
            avio_alloc_context(buffer, kIoBufferSize, 0, &memory, readMemory, nullptr, seekMemory));
    if (!io) return 0;
    MediaReader reader;
    if (!reader.readHeaders(io.get(), "input")) return 0;
    checkReport(reader, reportTracks(reader, "input"));

    try {
        const MediaTrack& track = chooseWmv3Track(reader, std::nullopt, "input");
        MemorySink sink;
        const uint32_t frames = writeRcv(reader, track, sink, {}, "input");
        checkRcv(track, sink.bytes(), frames);
    } catch (const Failure& failure) {
        check(failure.status == kBadInput);  // no WMV3 track, or input rcv cannot take
    }
    return 0;
}
