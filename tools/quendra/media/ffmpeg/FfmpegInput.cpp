// SPDX-License-Identifier: Apache-2.0
#include "FfmpegInput.h"

#include "RcvFormat.h"
#include "Text.h"
#include "Wmv3Copy.h"

namespace quendra_tool {
namespace {

// How far each use reads into the streams: probe as ffprobe does, rcv as its times need, the
// fuzzer the headers.
MediaReader::Depth depthFor(InputUse use) {
    switch (use) {
        case InputUse::kProbe:
            return MediaReader::Depth::kStreamInfo;
        case InputUse::kCopy:
            return MediaReader::Depth::kTimes;
        case InputUse::kFuzz:
            break;
    }
    return MediaReader::Depth::kHeaders;
}

// Where a report of |reader|'s tracks does not say what the reader found: the identifier each
// track's container stores, where it is of the library's kinds, and STRUCT_C, the first four bytes
// of a WMV3 track's private data (which the library carries as they are), and nothing past that
// data's end.
std::optional<std::string> reportDiffers(const MediaReader& reader, const FileReport& report) {
    const std::vector<MediaTrack>& tracks = reader.tracks();
    if (report.tracks.size() != tracks.size()) return "the report has another count of tracks";
    for (size_t i = 0; i < tracks.size(); ++i) {
        const MediaTrack& track = tracks[i];
        const TrackReport& facts = report.tracks[i];
        if (facts.codecId != track.identifier) {
            return format("track %zu's identifier is not its own", i);
        }
        const bool structC = track.isWmv3() && track.extradataSize >= rcv::kStructCSize;
        if (facts.structC.has_value() != structC ||
            (structC &&
             rcv::structCText(facts.structC->data()) != rcv::structCText(track.extradata))) {
            return format("track %zu's STRUCT_C is not the library's of its private data", i);
        }
    }
    return std::nullopt;
}

// A sink that counts the empty frames written to it: a WMV3 copy drops them (an empty packet is
// a frame the encoder dropped), so that it writes none.
class EmptyFrameCount : public rcv::FrameSink {
  public:
    explicit EmptyFrameCount(rcv::FrameSink& sink) : mSink(sink) {}
    Result<void> writeFrame(const rcv::FrameRecord& record, const uint8_t* data) override {
        if (record.size == 0) ++mEmpty;
        return mSink.writeFrame(record, data);
    }
    uint32_t frames() const override { return mSink.frames(); }
    bool failed() const override { return mSink.failed(); }
    uint32_t empty() const { return mEmpty; }

  private:
    rcv::FrameSink& mSink;
    uint32_t mEmpty = 0;
};

class FfmpegInput : public MediaInput {
  public:
    Result<void> open(ByteSource& source, const std::string& name, const Deadline& deadline,
                      InputUse use) {
        return mReader.open(source, name, deadline, depthFor(use));
    }

    FileReport probe(const std::string& path) override { return reportTracks(mReader, path); }

    Result<rcv::TrackHeader> chooseTrack(std::optional<uint32_t> index) override {
        Result<const MediaTrack*> track = chooseWmv3Track(mReader, index);
        if (!track) return Result<rcv::TrackHeader>::failure(track.reason(), track.kind());
        mTrack = *track;
        return rcv::TrackHeader{rcv::structCFrom(mTrack->extradata), mTrack->width, mTrack->height};
    }

    Result<std::optional<std::string>> copyTrack(rcv::FrameSink& sink) override {
        using Copied = Result<std::optional<std::string>>;
        Result<void> copied = copyWmv3Track(mReader, *mTrack, sink);
        if (!copied) return Copied::failure(copied.reason(), copied.kind());
        return Copied(std::nullopt);
    }

    FuzzRun fuzz(rcv::FrameSink& sink) override {
        FuzzRun run;
        run.report = reportTracks(mReader, "input");
        run.broken = reportDiffers(mReader, run.report);
        if (run.broken) return run;
        Result<rcv::TrackHeader> track = chooseTrack(std::nullopt);
        if (!track) return run;  // no WMV3 track, or one rcv cannot take
        EmptyFrameCount counted(sink);
        if (!copyTrack(counted)) return run;  // input rcv refuses
        if (counted.empty() > 0) run.broken = "the copy wrote an empty frame";
        run.copiedIndex = static_cast<size_t>(mTrack->index);
        run.copied = *track;
        return run;
    }

  private:
    MediaReader mReader;
    const MediaTrack* mTrack = nullptr;
};

}  // namespace

TrackReport trackFacts(const MediaTrack& track) {
    TrackReport report;
    report.index = track.index;
    report.kind = track.kind;
    if (track.type == AVMEDIA_TYPE_VIDEO) {
        report.width = track.width;
        report.height = track.height;
    }
    if (track.codecName != nullptr) report.codec = track.codecName;
    if (track.durationTs != AV_NOPTS_VALUE && track.timeBase.den != 0) {
        report.duration = static_cast<double>(track.durationTs) * av_q2d(track.timeBase);
    }
    if (track.bitRate > 0) report.bitRate = track.bitRate;
    if (track.type == AVMEDIA_TYPE_VIDEO && track.frameRate.num > 0 && track.frameRate.den > 0) {
        report.frameRate = av_q2d(track.frameRate);
    }
    if (track.sampleRate > 0) report.sampleRate = track.sampleRate;
    if (track.channels > 0) report.channels = track.channels;
    if (!track.language.empty()) report.language = track.language;
    report.codecId = track.identifier;
    if (track.isWmv3() && track.extradataSize >= rcv::kStructCSize) {
        report.structC = rcv::libraryStructC(rcv::structCFrom(track.extradata));
    }
    return report;
}

FileReport reportTracks(const MediaReader& reader, const std::string& path) {
    FileReport report;
    report.path = path;
    report.container = reader.container();
    if (reader.duration() != AV_NOPTS_VALUE) {
        report.duration = static_cast<double>(reader.duration()) / AV_TIME_BASE;
    }
    if (reader.bitRate() > 0) report.bitRate = reader.bitRate();
    for (const MediaTrack& track : reader.tracks()) report.tracks.push_back(trackFacts(track));
    return report;
}

bool claimsAnything(const uint8_t*, size_t) {
    return true;
}

Result<std::unique_ptr<MediaInput>> openFfmpegInput(ByteSource& source, const std::string& name,
                                                    const Deadline& deadline, InputUse use) {
    auto input = std::make_unique<FfmpegInput>();
    if (Result<void> opened = input->open(source, name, deadline, use); !opened) {
        return Result<std::unique_ptr<MediaInput>>::failure(opened.reason());
    }
    return Result<std::unique_ptr<MediaInput>>(std::move(input));
}

}  // namespace quendra_tool
