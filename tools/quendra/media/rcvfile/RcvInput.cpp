// SPDX-License-Identifier: Apache-2.0
#include "RcvInput.h"

#include <stdio.h>

#include "RcvReader.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// An RCV file names no codec: its one track is WMV3 by what the format is, described from the
// header as the file stores it.
FileReport reportOf(const rcv::StoredHeader& header, const std::string& path) {
    FileReport report;
    report.path = path;
    report.container = "vc1test";  // FFmpeg's name for the format
    TrackReport track;
    track.kind = "video";
    track.codec = "wmv3";
    track.width = header.width;
    track.height = header.height;
    track.structC = rcv::libraryStructC(header.structC);
    report.tracks.push_back(track);
    return report;
}

class RcvInput : public MediaInput {
  public:
    RcvInput(ByteSource& source, const std::string& name, const Deadline& deadline)
        : mSource(source), mName(name), mDeadline(deadline), mReader(source) {}

    Result<void> open() {
        Result<rcv::StoredHeader> header = mReader.readHeader();
        if (!header) return Result<void>::failure(header.reason());
        mHeader = std::move(*header);
        return Result<void>::ok();
    }

    FileReport probe(const std::string& path) override {
        // A file cut inside a frame record is refused here as rcv refuses it: its records are
        // read through, their bytes passed over.
        rcv::FrameRecord record;
        while (true) {
            Result<bool> next = mReader.next(&record, nullptr);
            if (!next) return unreadableReport(path, next.reason());
            if (!*next) break;
        }
        FileReport report = reportOf(mHeader, path);
        report.problem = rcv::shortOfNumFrames(mHeader, mReader.records());
        return report;
    }

    Result<rcv::TrackHeader> chooseTrack(std::optional<uint32_t> index) override {
        if (index && *index != 0) {
            return Result<rcv::TrackHeader>::failure(
                    format("it has no track %u (expected 0, an RCV file's one track)", *index),
                    FailureKind::kNotTaken);
        }
        return rcv::TrackHeader{mHeader.structC, mHeader.width, mHeader.height};
    }

    Result<std::optional<std::string>> copyTrack(rcv::FrameSink& sink) override {
        using Copied = Result<std::optional<std::string>>;
        Result<void> copied = rcv::copyFrameRecords(mReader, sink);
        if (!copied) return Copied::failure(copied.reason(), copied.kind());
        // A file cut at a record boundary: its frames are written, then the cut is said.
        return Copied(rcv::shortOfNumFrames(mHeader, mReader.records()));
    }

    FuzzRun fuzz(rcv::FrameSink& sink) override {
        FuzzRun run;
        Result<rcv::TrackHeader> track = chooseTrack(std::nullopt);
        const bool copied = track && copyTrack(sink);
        if (copied) {
            run.copiedIndex = 0;
            run.copied = *track;
        }
        // The probe of the same bytes, read again from their start.
        Result<std::unique_ptr<MediaInput>> again =
                mSource.seek(0, SEEK_SET) == 0
                        ? openRcvInput(mSource, mName, mDeadline, InputUse::kProbe)
                        : Result<std::unique_ptr<MediaInput>>::failure("not read again");
        if (!again) {
            run.broken = "the RCV file read once does not read again: " + again.reason();
            return run;
        }
        run.report = (*again)->probe("input");
        // probe refuses only what the records show, as rcv does: a file cut inside one.
        if (run.report.error.has_value() == copied) {
            run.broken = copied ? "probe refused what rcv copied: " + *run.report.error
                                : "rcv refused what probe read";
        }
        return run;
    }

  private:
    ByteSource& mSource;
    std::string mName;
    Deadline mDeadline;
    rcv::RcvReader mReader;
    rcv::StoredHeader mHeader;
};

}  // namespace

bool claimsRcv(const uint8_t* start, size_t size) {
    return rcv::startsAsRcv(start, size);
}

Result<std::unique_ptr<MediaInput>> openRcvInput(ByteSource& source, const std::string& name,
                                                 const Deadline& deadline, InputUse) {
    auto input = std::make_unique<RcvInput>(source, name, deadline);
    if (Result<void> opened = input->open(); !opened) {
        return Result<std::unique_ptr<MediaInput>>::failure(opened.reason());
    }
    return Result<std::unique_ptr<MediaInput>>(std::move(input));
}

}  // namespace quendra_tool
