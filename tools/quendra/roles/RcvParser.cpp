// SPDX-License-Identifier: Apache-2.0
#include "RcvParser.h"

#include <android-base/unique_fd.h>
#include <unistd.h>

#include "Deadline.h"
#include "FfmpegLog.h"
#include "FrameStream.h"
#include "InputFile.h"
#include "MediaInput.h"
#include "MediaReader.h"
#include "RcvReader.h"
#include "RcvWriter.h"
#include "SandboxEntry.h"
#include "Text.h"
#include "Wmv3Copy.h"

namespace quendra_tool {
namespace {

// A read that gave up at the deadline is work not done; anything else the input holds that
// cannot be written is of the kind its reason says: damaged, or not a file rcv takes.
rcv::StreamEnd endFor(const InputFile& source, FailureKind kind) {
    if (source.timedOut()) return rcv::StreamEnd::kTimedOut;
    return kind == FailureKind::kNotTaken ? rcv::StreamEnd::kNotTaken : rcv::StreamEnd::kRefused;
}

// The parse, the frames sent as they are read: how it ended.
void parse(InputFile& source, const Deadline& deadline, rcv::FrameSender& sender,
           const RcvParserOptions& options) {
    auto refuse = [&](const std::string& what, const auto& failed) {
        sender.sendEnd(endFor(source, failed.kind()), what, failed.reason());
    };
    Result<MediaInput> opened =
            openMediaInput(source, options.name, deadline, MediaReader::Depth::kTimes);
    if (!opened) return refuse("cannot read", opened);
    if (opened->rcv) {
        // An RCV file is read record by record as it was written, and each frame keeps its
        // size, key flag, time word and bytes under the library's header.
        rcv::RcvReader& reader = *opened->rcv;
        const rcv::StoredHeader& header = opened->header;
        if (options.track && *options.track != 0) {
            return refuse("cannot convert",
                          Result<void>::failure(format("it has no track %u (expected 0, an RCV "
                                                       "file's one track)",
                                                       *options.track),
                                                FailureKind::kNotTaken));
        }
        sender.sendHeader({header.structC, header.width, header.height});
        Result<void> copied = rcv::copyFrameRecords(reader, sender);
        if (!copied) return refuse("cannot convert", copied);
        // A file cut at a record boundary: its frames are written, then the cut is said.
        if (std::optional<std::string> cut = rcv::shortOfNumFrames(header, reader.records())) {
            return sender.sendEnd(rcv::StreamEnd::kCut, "cannot convert all of", *cut);
        }
    } else {
        MediaReader& reader = *opened->media;
        Result<const MediaTrack*> track = chooseWmv3Track(reader, options.track);
        if (!track) return refuse("cannot convert", track);
        sender.sendHeader(
                {rcv::structCFrom((*track)->extradata), (*track)->width, (*track)->height});
        Result<void> copied = copyWmv3Track(reader, **track, sender);
        if (!copied) return refuse("cannot convert", copied);
    }
    sender.sendEnd(rcv::StreamEnd::kDone);
}

}  // namespace

int runRcvParser(const RcvParserDescriptors& descriptors, const RcvParserOptions& options) {
    Granted own;
    own.writes = {descriptors.frames, STDERR_FILENO};
    enterPolicy(ProcessPolicy::kParser, own, "quendra: rcv: parser", options.verbose);
    showFfmpegLog(options.verbose);
    InputFile source;
    Result<rcv::FrameRing> ring = rcv::FrameRing::map(descriptors.ring);
    Result<void> adopted = source.adopt(android::base::unique_fd(descriptors.input));
    rcv::FrameSender sender(descriptors.frames, ring ? *ring : rcv::FrameRing(),
                            descriptors.credits);
    if (!ring) {
        sender.sendEnd(
                rcv::StreamEnd::kRefused, "cannot read",
                "the memory shared with the writer cannot be mapped (" + ring.reason() + ")");
        return 0;
    }
    if (!adopted) {
        sender.sendEnd(rcv::StreamEnd::kRefused, "cannot read", adopted.reason());
        return 0;
    }
    const Deadline deadline = Deadline::fromTimeout(options.timeout);
    source.setDeadline(deadline);
    parse(source, deadline, sender, options);
    return 0;
}

}  // namespace quendra_tool
