// SPDX-License-Identifier: Apache-2.0
#include "RcvFrontEnd.h"

#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Child.h"
#include "FrameStream.h"
#include "RcvWriter.h"
#include "SandboxEntry.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// The pipe from the parser to the writer holds this much (the most an unprivileged process may
// ask for by default), so that the writer reads a megabyte at a time.
constexpr int kPipeSize = 1 << 20;
// The memory the frames cross in (FrameStream.h): frames up to a quarter of it go through it,
// larger ones through the pipe.
constexpr size_t kRingSize = 8 << 20;

using Written = Result<RcvWritten>;

// The parser's refusal is the input's: a read that gave up at the deadline is work not done,
// anything else is of the kind the parser found: a damaged input, or one that holds nothing rcv
// takes.
FailureKind kindOf(rcv::StreamEnd end) {
    switch (end) {
        case rcv::StreamEnd::kTimedOut:
            return FailureKind::kNotDone;
        case rcv::StreamEnd::kNotTaken:
            return FailureKind::kNotTaken;
        default:
            return FailureKind::kBadInput;
    }
}

// The frames the parser sends, checked, to |writer|. A file cut at a record's end is written with
// the frames it has, then said. A parser that sent what cannot be taken, or ended without saying
// how, did not do its work.
Written receive(Child& parser, rcv::FrameReceiver& receiver, rcv::RcvWriter& writer,
                const std::string& input, const std::function<void(uint32_t)>& onRun) {
    auto broken = [&](const std::string& reason) {
        parser.kill();
        const ChildEnd end = parser.wait();
        const std::string how = end.signal != 0 ? "; " + end.describe("the parser") : "";
        return Written::failure("cannot convert " + input + ": " + reason + how,
                                FailureKind::kNotDone);
    };
    auto refused = [&](const rcv::FrameReceiver::Ending& ending) {
        return Written::failure(ending.what + " " + input + ": " + ending.reason,
                                kindOf(ending.end));
    };
    rcv::FrameReceiver::Ending ending;
    Result<rcv::TrackHeader> header = receiver.readHeader(&ending);
    if (!header) {
        if (ending.end != rcv::StreamEnd::kDone && ending.end != rcv::StreamEnd::kCut) {
            return refused(ending);
        }
        return broken(header.reason());
    }
    writer.begin();
    Result<rcv::FrameReceiver::Ending> copied = receiver.copyFrames(writer, onRun);
    if (!copied) return broken(copied.reason());
    RcvWritten written;
    if (copied->end == rcv::StreamEnd::kCut) {
        written.cut = copied->reason;
    } else if (copied->end != rcv::StreamEnd::kDone) {
        return refused(*copied);
    }
    writer.finish(header->structC, header->width, header->height);
    written.frames = writer.frames();
    return written;
}

}  // namespace

Written writeThroughParser(const InputFile& input, const RcvParserOptions& options,
                           const RcvOutput& output, bool libraryHeader,
                           const std::function<void(uint32_t)>& onRun) {
    int pipeFds[2], creditFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, creditFds) != 0) {
        return Written::failure(std::string("cannot make a pipe: ") + strerror(errno),
                                FailureKind::kNotDone);
    }
    android::base::unique_fd framesIn(pipeFds[0]), framesOut(pipeFds[1]);
    android::base::unique_fd creditsIn(creditFds[0]), creditsOut(creditFds[1]);
    fcntl(framesOut, F_SETPIPE_SZ, kPipeSize);  // fewer, larger reads; the default elsewhere
    Result<rcv::FrameRing> ring = rcv::FrameRing::make(kRingSize);
    if (!ring) {
        return Written::failure("cannot share memory with the parser: " + ring.reason(),
                                FailureKind::kNotDone);
    }
    android::base::unique_fd ringFd(ring->fd);

    RcvParserDescriptors given;
    given.input = input.fd();
    given.frames = framesOut.get();
    given.credits = creditsIn.get();
    given.ring = ringFd.get();
    Result<Child> started = Child::start({given.input, given.frames, given.credits, given.ring},
                                         [given, options] { return runRcvParser(given, options); });
    if (!started) return Written::failure(started.reason(), started.kind());
    Child parser = std::move(*started);
    framesOut.reset();
    creditsIn.reset();
    ringFd.reset();

    // Everything is open: this process, the writer, keeps the output and its folder.
    Granted own;
    own.writes = output.writes;
    own.writes.push_back(STDERR_FILENO);
    own.sockets = {creditsOut.get()};
    own.peer = parser.pid();
    own.folder = output.folder;
    enterPolicy(ProcessPolicy::kWriter, own, "quendra: rcv: writer", options.verbose);
    parser.showLog();

    rcv::FrameReceiver receiver(framesIn, *ring, creditsOut);
    rcv::RcvWriter writer(*output.sink, libraryHeader);
    return receive(parser, receiver, writer, quotedName(options.name), onRun);
}

}  // namespace quendra_tool
