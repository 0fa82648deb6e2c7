// SPDX-License-Identifier: Apache-2.0
// The media commands' own code on any bytes, read from memory through an AVIOContext: the
// reader over libavformat, the probe of one file with its report through the wire and in every
// format, and rcv's conversion of the first WMV3 track into memory. Beyond not failing, the
// results must be right: the report crosses the wire whole, the JSON line parses and says what
// the reader found, a track's answers are the library's for its identifier, and an RCV file has
// NUMFRAMES frame records whose sizes add up to its length, under the library's header for the
// track's STRUCT_C and size.

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <media/stagefright/foundation/MediaDefs.h>
#include <quendra.h>
#include <quendra_internal/DivX.h>
#include <sanitizer/common_interface_defs.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "ByteSink.h"
#include "ByteSource.h"
#include "FfmpegLog.h"
#include "FileProbe.h"
#include "LibraryAnswers.h"
#include "LibraryLog.h"
#include "MediaInput.h"
#include "RcvFormat.h"
#include "RcvWriter.h"
#include "ReportFormats.h"
#include "ReportWire.h"
#include "SandboxEntry.h"

namespace {

using namespace quendra_tool;

// The input in memory, read and sought as a file would be.
class MemorySource : public ByteSource {
  public:
    MemorySource(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    bool seekable() const override { return true; }
    int64_t size() const override { return static_cast<int64_t>(mSize); }

  protected:
    ssize_t readSome(void* buffer, size_t size) override {
        const size_t n = std::min(size, mSize - mAt);
        memcpy(buffer, mData + mAt, n);
        mAt += n;
        return static_cast<ssize_t>(n);
    }
    int64_t seekTo(int64_t offset, int whence) override {
        const int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<int64_t>(mAt)
                             : whence == SEEK_END ? static_cast<int64_t>(mSize)
                                                  : -1;
        if (base < 0 || base + offset < 0 || base + offset > static_cast<int64_t>(mSize)) {
            return -EINVAL;
        }
        mAt = static_cast<size_t>(base + offset);
        return static_cast<int64_t>(mAt);
    }

  private:
    const uint8_t* mData;
    size_t mSize;
    size_t mAt = 0;
};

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

// |report| in |format|, as probe writes a file's.
std::string written(const char* format, const FileReport& report) {
    return findReportFormat(format)->make(FieldSelection::all())->file(report);
}

// The report as probe's front end has it: through the wire from the parser, then the library's
// answers. The wire must carry what the reader found, each track's answers must be the
// library's for its identifier, and every format must take it.
void checkReport(const FileReport& found) {
    Result<FileReport> decoded = decodeReport(encodeReport(found));
    check(static_cast<bool>(decoded));
    FileReport& report = *decoded;
    report.path = found.path;
    askLibrary(&report);
    check(report.tracks.size() == found.tracks.size());
    for (const ReportFormat& format : reportFormats()) {
        const std::unique_ptr<ReportWriter> writer = format.make(FieldSelection::all());
        Totals totals;
        totals.add(report);
        const std::string text = writer->begin() + writer->file(report) + writer->end(totals);
        check(!text.empty() && text.back() == '\n');
    }
    if (report.error) return;
    const nlohmann::json json = nlohmann::json::parse(written("json", report));  // throws: not JSON
    check(json["path"] == report.path && json["tracks"].size() == report.tracks.size());
    // The file's line, a line a track, and the problem of a file read all the same.
    const std::string text = written("text", report);
    check(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) ==
          report.tracks.size() + 1 + (report.problem ? 1 : 0));

    for (size_t i = 0; i < report.tracks.size(); ++i) {
        const TrackReport& sent = found.tracks[i];
        const TrackReport& answer = report.tracks[i];
        const nlohmann::json& entry = json["tracks"][i];
        check(answer.codecId == sent.codecId && answer.structC == sent.structC);
        if (!answer.codecId) {
            check(!answer.mime && !answer.miss && entry["codec_id"].is_null());
        } else {
            const uint32_t id = *answer.codecId;
            const char* mime = android::FourCC2MIME(id);
            check(entry["codec_id"] == id);
            check(answer.mime && *answer.mime == mime && entry["mime"] == mime);
            check(answer.miss == (mime == android::MEDIA_MIMETYPE_UNKNOWN));
            check(answer.divxSupported.has_value() == quendra_internal::isDivxCode(id));
            if (answer.divxSupported) check(*answer.divxSupported == android::isDivXSupported(id));
        }
        check(entry["struct_c"].is_null() != answer.structC.has_value());
    }
}

// A track copied is one the probe reported, of the same size and STRUCT_C as the copy's header.
void checkCopied(const FileReport& report, size_t index, const rcv::TrackHeader& header) {
    check(!report.error && index < report.tracks.size());
    const TrackReport& track = report.tracks[index];
    check(track.width == header.width && track.height == header.height);
    check(track.structC && *track.structC == rcv::libraryStructC(header.structC));
}

// An RCV file made from a track of |structC| and a size must be the library's header over
// NUMFRAMES frame records.
void checkRcv(const rcv::TrackHeader& header, const std::vector<uint8_t>& file, uint32_t frames) {
    const rcv::StructC& structC = header.structC;
    const uint32_t width = header.width, height = header.height;
    check(file.size() >= rcv::kHeaderSize);
    const rcv::HeaderBytes library = rcv::libraryHeader(structC, width, height, frames).bytes;
    check(memcmp(file.data(), library.data(), rcv::kFrameRateOffset) == 0);
    check(rcv::readLE32(file.data() + rcv::kFrameRateOffset) == rcv::kVariableFrameRate);

    // NUMFRAMES frame records, whose sizes add up to the file's length.
    uint64_t count = 0;
    size_t at = rcv::kHeaderSize;
    while (at < file.size()) {
        check(file.size() - at >= rcv::kFrameRecordHeaderSize);
        const uint32_t size = rcv::readLE32(file.data() + at) & ~rcv::kKeyFrame;
        check(size <= rcv::kMaxFrameSize);
        at += rcv::kFrameRecordHeaderSize + size;
        ++count;
    }
    check(at == file.size() && count == frames && rcv::readLE24(file.data()) == frames);
}

}  // namespace

// What a run may use is the same on every machine. FFmpeg takes no single allocation above
// kMaxAllocation (a demuxer that sizes one from a header field gets ENOMEM, as it would on a
// small device, instead of the worker's whole memory), and AddressSanitizer keeps 32 MB of freed
// memory in quarantine instead of 256 MB, which is most of what a worker holds at rest.
constexpr size_t kMaxAllocation = 64 << 20;

extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

// Fuzzing runs under the tool's own sandbox, as the parser does. libFuzzer itself reads its
// corpus folders and writes new inputs and the artifact of a failure: those folders, named on its
// command line, stay writable, and nothing else is.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    showFfmpegLog(false);
    countLibraryLines(false);
    av_max_alloc(kMaxAllocation);
    Granted files;
    for (int i = 1; i < *argc; ++i) {
        const std::string word = (*argv)[i];
        const std::string artifacts = "-artifact_prefix=";
        if (word.rfind(artifacts, 0) == 0) {
            const std::string prefix = word.substr(artifacts.size());
            files.writableFolders.push_back(prefix.substr(0, prefix.find_last_of('/') + 1));
        } else if (!word.empty() && word[0] != '-') {
            files.writableFolders.push_back(word);
        }
    }
    if (files.writableFolders.empty()) files.writableFolders.push_back(".");
    // The sanitizer's runtime names functions (libFuzzer's NEW_FUNC lines, a failure's stack)
    // through a symbolizer it starts at the first need and keeps. Started from inside the
    // sandbox, that program could not even set up its threads; started here, it is talked to
    // over its pipes from then on.
    char name[256];
    __sanitizer_symbolize_pc(reinterpret_cast<void*>(&LLVMFuzzerInitialize), "%f", name,
                             sizeof(name));
    enterPolicy(ProcessPolicy::kFuzzer, files, "media_fuzzer", true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // As the commands read a file, through the one dispatch on what it is; the kind that takes it
    // probes it and copies its first WMV3 track, and says where the two break its own promises.
    MemorySource source(data, size);
    Result<std::unique_ptr<MediaInput>> input =
            openMediaInput(source, "input", Deadline(), InputUse::kFuzz);
    if (!input) return 0;
    MemorySink sink;
    rcv::RcvWriter writer(sink, false);
    writer.begin();
    const FuzzRun run = (*input)->fuzz(writer);
    if (run.broken) {
        fprintf(stderr, "media_fuzzer: %s\n", run.broken->c_str());
        abort();
    }
    checkReport(run.report);
    if (!run.copiedIndex) return 0;  // no WMV3 track, or one rcv cannot take or refuses
    checkCopied(run.report, *run.copiedIndex, run.copied);
    writer.finish(run.copied.structC, run.copied.width, run.copied.height);
    checkRcv(run.copied, sink.bytes(), writer.frames());
    return 0;
}
