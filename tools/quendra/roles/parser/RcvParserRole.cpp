// SPDX-License-Identifier: Apache-2.0
#include <android-base/unique_fd.h>
#include <unistd.h>

#include "Deadline.h"
#include "FfmpegLog.h"
#include "FrameStream.h"
#include "InputFile.h"
#include "MediaInput.h"
#include "ParserRoles.h"
#include "SandboxEntry.h"

namespace quendra_tool {
namespace {

// A read that gave up at the deadline is work not done; anything else the input holds that
// cannot be written is of the kind its reason says: damaged, or not a file rcv takes.
rcv::StreamEnd endFor(const InputFile& source, FailureKind kind) {
    if (source.timedOut()) return rcv::StreamEnd::kTimedOut;
    return kind == FailureKind::kNotTaken ? rcv::StreamEnd::kNotTaken : rcv::StreamEnd::kRefused;
}

// The parse, the frames sent as they are read, then how it ended.
void parse(InputFile& source, const Deadline& deadline, rcv::FrameSender& sender,
           const RcvParserOptions& options) {
    auto refuse = [&](const std::string& what, const auto& failed) {
        sender.sendEnd(endFor(source, failed.kind()), what, failed.reason());
    };
    Result<std::unique_ptr<MediaInput>> opened =
            openMediaInput(source, options.name, deadline, InputUse::kCopy);
    if (!opened) return refuse("cannot read", opened);
    MediaInput& input = **opened;
    Result<rcv::TrackHeader> track = input.chooseTrack(options.track);
    if (!track) return refuse("cannot convert", track);
    sender.sendHeader(*track);
    Result<std::optional<std::string>> copied = input.copyTrack(sender);
    if (!copied) return refuse("cannot convert", copied);
    // A file cut at a record's end: its frames are written, then the cut is said.
    if (*copied) return sender.sendEnd(rcv::StreamEnd::kCut, "cannot convert all of", **copied);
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

int runRcvParserProgram(const RoleArguments& arguments) {
    RcvParserDescriptors given;
    given.input = 3;
    given.frames = 4;
    given.credits = 5;
    given.ring = 6;
    RcvParserOptions options;
    options.name = arguments.text("name").value_or("");
    if (std::optional<uint64_t> track = arguments.number("track")) {
        options.track = static_cast<uint32_t>(*track);
    }
    options.timeout = arguments.number("timeout").value_or(0);
    options.verbose = arguments.number("verbose").value_or(0) != 0;
    enterEmptyRoot("quendra: rcv: parser", options.verbose,
                   arguments.number("threads").value_or(0));
    return runRcvParser(given, options);
}

}  // namespace quendra_tool
