// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <optional>
#include <string>

#include "ByteSource.h"
#include "Deadline.h"
#include "FrameStream.h"
#include "ProbeReport.h"
#include "RcvWriter.h"
#include "Result.h"

namespace quendra_tool {

// The kinds of input the tool reads, each in a folder of its own (ffmpeg/: FFmpeg's demuxers;
// rcvfile/: the tool's own RCV reader) with the same entry points, one for each consumer: probe,
// rcv's copy and the media fuzzer. openMediaInput() is the one place that tells the kinds apart,
// by content, never by name (MediaInput.cpp holds their table); nothing that takes an input asks
// which kind it is, as LLVM's objcopy decides a file's format once and hands it to that format's
// own entry point.

// What an input is opened for, which decides how far it is read then.
enum class InputUse {
    kProbe,  // probe: the facts ffprobe shows, read as ffprobe reads them
    kCopy,   // rcv: a track's frame records, timed as FFmpeg's stream copy times them
    kFuzz,   // media_fuzzer: a probe and a copy of the same bytes, from the headers
};

// What the media fuzzer gets of one input: the probe's report and the copy's outcome, made from
// the same bytes as the commands make them, and where they break a promise of the input's kind
// beyond what every kind promises, which.
struct FuzzRun {
    FileReport report;  // the probe's, without the library's answers
    // The track copied to the sink (its index in the report, its header), where the copy went
    // through.
    std::optional<size_t> copiedIndex;
    rcv::TrackHeader copied;
    std::optional<std::string> broken;
};

// An input, opened by the kind that reads it.
class MediaInput {
  public:
    virtual ~MediaInput() = default;

    // probe's entry: what the input holds, its tracks' facts without the library's answers
    // (askLibrary). An input that cannot be read through is the report of its error.
    virtual FileReport probe(const std::string& path) = 0;

    // rcv's entry: the track asked for by index (by default the first WMV3 video track), as the
    // header the library makes the file's from, or why it cannot be written: one rcv does not
    // take (FailureKind::kNotTaken), or one it cannot write (kBadInput).
    virtual Result<rcv::TrackHeader> chooseTrack(std::optional<uint32_t> index) = 0;
    // Then the chosen track's frame records, to |sink|; where the input ends short of what it
    // says it holds, why (the frames it has are written), or why it cannot be written.
    virtual Result<std::optional<std::string>> copyTrack(rcv::FrameSink& sink) = 0;

    // media_fuzzer's entry: the probe of the input and the copy of its first WMV3 track to
    // |sink|, from bytes that may be read again from their start.
    virtual FuzzRun fuzz(rcv::FrameSink& sink) = 0;
};

// Opens |source| as the kind its first bytes are, read as far as |use| needs, or says why it
// cannot be read: that kind's reason. |name| is the input's, as given: its extension is the
// demuxers' to weigh, and messages name it. Past |deadline| the reading gives up.
Result<std::unique_ptr<MediaInput>> openMediaInput(ByteSource& source, const std::string& name,
                                                   const Deadline& deadline, InputUse use);

// The report of a file that could not be probed, for |reason|.
FileReport unreadableReport(const std::string& path, const std::string& reason);

}  // namespace quendra_tool
