// SPDX-License-Identifier: Apache-2.0
#include "RcvFrontEnd.h"

#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Bounds.h"
#include "Child.h"
#include "Deadline.h"
#include "FrameStream.h"
#include "RcvFileWriter.h"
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

// Waits for the writer's next message until |deadline|: nothing where it passed first.
Result<std::optional<WriterMessage>> nextMessage(int messages, const Deadline& deadline,
                                                 bool* late) {
    // poll also returns when the writer's end closes, so a writer that has gone is found by
    // readWriterMessage too, as an empty result.
    struct pollfd wanted = {messages, POLLIN, 0};
    while (true) {
        const int ready = poll(&wanted, 1, deadline.pollTimeout());
        if (ready > 0) return readWriterMessage(messages);
        // An interrupted poll is no failure: it falls through to the deadline check, then polls
        // again with the time that is left.
        if (ready < 0 && errno != EINTR) {
            return Result<std::optional<WriterMessage>>::failure(strerror(errno),
                                                                 FailureKind::kNotDone);
        }
        if (deadline.passed()) {
            *late = true;
            // An empty result also means that the writer has gone; only |late| tells the two
            // apart, so the caller must look at it first.
            return std::optional<WriterMessage>();
        }
    }
}

}  // namespace

// Starts the parser, then the writer, joins them by the pipes, socket and ring made here, and from
// then on only follows the writer's messages until one of them, the writer's end or the deadline
// settles the result.
Written writeThroughParser(const InputFile& input, const RcvParserOptions& options,
                           const OutputWrites& output, bool libraryHeader,
                           const std::function<void(uint32_t frames, uint64_t bytes)>& onProgress) {
    // The run may take this long from here, whatever the parser does.
    const Deadline deadline = Deadline::fromTimeout(options.timeout);
    int pipeFds[2], creditFds[2], messageFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, creditFds) != 0 ||
        pipe2(messageFds, O_CLOEXEC) != 0) {
        return Written::failure(std::string("cannot make a pipe: ") + strerror(errno),
                                FailureKind::kNotDone);
    }
    android::base::unique_fd framesIn(pipeFds[0]), framesOut(pipeFds[1]);
    android::base::unique_fd creditsIn(creditFds[0]), creditsOut(creditFds[1]);
    android::base::unique_fd messagesIn(messageFds[0]), messagesOut(messageFds[1]);
    fcntl(framesOut, F_SETPIPE_SZ, kPipeSize);  // fewer, larger reads; the default elsewhere
    Result<rcv::FrameRing> ring = rcv::FrameRing::make(kRingSize);
    if (!ring) {
        return Written::failure("cannot share memory with the parser: " + ring.reason(),
                                FailureKind::kNotDone);
    }
    // Takes over the ring's descriptor, so that it is closed on every return from here on.
    android::base::unique_fd ringFd(ring->fd);

    // These structs hold bare numbers: the unique_fds above still own the descriptors, and must
    // stay open until both children have been started.
    RcvParserDescriptors parserGets;
    parserGets.input = input.fd();
    parserGets.frames = framesOut.get();
    parserGets.credits = creditsIn.get();
    parserGets.ring = ringFd.get();
    Result<Child> startedParser = startRcvParser(parserGets, options);
    if (!startedParser) return Written::failure(startedParser.reason(), startedParser.kind());
    Child parser = std::move(*startedParser);

    RcvWriterDescriptors writerGets;
    writerGets.frames = framesIn.get();
    writerGets.credits = creditsOut.get();
    writerGets.ring = ringFd.get();
    // The output's descriptor stays the caller's: it is not among those closed below.
    writerGets.output = output.fd;
    writerGets.messages = messagesOut.get();
    RcvWriterOptions writing;
    writing.input = quotedName(options.name);
    writing.origin = output.origin;
    writing.reserve = output.reserve;
    writing.libraryHeader = libraryHeader;
    writing.verbose = options.verbose;
    ChildOptions writerHolds;
    writerHolds.bounds = kWriterBounds;
    // The writer runs as a function of this program, where the parser is a program image of its
    // own; the lambda holds copies of both structs.
    Result<Child> startedWriter = Child::start(
            {writerGets.frames, writerGets.credits, writerGets.ring, writerGets.output,
             writerGets.messages},
            [writerGets, writing] { return runRcvWriter(writerGets, writing); }, writerHolds);
    if (!startedWriter) return Written::failure(startedWriter.reason(), startedWriter.kind());
    Child writer = std::move(*startedWriter);
    // What the children were given is theirs alone.
    framesIn.reset();
    // While the front end held this end open, the writer would not see the frames end when the
    // parser goes.
    framesOut.reset();
    creditsIn.reset();
    creditsOut.reset();
    ringFd.reset();
    // Without this, the writer's death would not show as the end of the messages, and the loop
    // below would wait for the deadline, or for ever where there is none.
    messagesOut.reset();
    parser.showLog("quendra: rcv: parser", kLogBytesPerFile);
    writer.showLog("quendra: rcv: writer", kLogBytesPerFile);

    const std::string name = quotedName(options.name);
    bool late = false;
    while (true) {
        Result<std::optional<WriterMessage>> next = nextMessage(messagesIn, deadline, &late);
        // Tested before the empty message below, which would otherwise report a deadline as the
        // writer's unexplained end.
        if (late) {
            parser.kill();
            writer.kill();
            return Written::failure("cannot convert " + name + ": " + deadline.reason(),
                                    FailureKind::kNotDone);
        }
        // Either the message could not be read, and next.reason() says why, or the writer went
        // without a closing message, and how its process ended is the reason. The parser is killed
        // first, so that a writer still reading frames is not left waiting on it.
        if (!next || !*next) {
            parser.kill();
            const ChildEnd end = writer.wait();
            return Written::failure("cannot convert " + name + ": " +
                                            (next ? end.describe("the writer") : next.reason()),
                                    FailureKind::kNotDone);
        }
        const WriterMessage& message = **next;
        switch (message.type) {
            case WriterMessage::Type::kProgress:
                if (onProgress) onProgress(message.frames, message.bytes);
                // Goes on with the outer loop: progress is the only message that does not end the
                // run.
                continue;
            case WriterMessage::Type::kRefused:
                // The text is already the whole line for the user, so it gets no "cannot convert"
                // in front, and the kind is kept as the writer sent it.
                return Written::failure(message.text, message.kind);
            case WriterMessage::Type::kBroken: {
                // What the parser's end says of why, where it ended by a signal.
                parser.kill();
                const ChildEnd end = parser.wait();
                std::string reason = "cannot convert " + name + ": " + message.text;
                if (end.signal != 0) reason += "; " + end.describe("the parser");
                return Written::failure(reason, FailureKind::kNotDone);
            }
            case WriterMessage::Type::kWritten:
            case WriterMessage::Type::kCut: {
                // The closing message is not enough: a writer that sends it and then dies by a
                // signal, or exits with another status than 0, still makes the conversion a
                // failure.
                const ChildEnd end = writer.wait();
                if (end.signal != 0 || end.status != 0) {
                    return Written::failure(
                            "cannot convert " + name + ": " + end.describe("the writer"),
                            FailureKind::kNotDone);
                }
                RcvWritten written;
                written.frames = message.frames;
                written.bytes = message.bytes;
                // A failed write of the output is handed back inside a successful result, so the
                // caller has to check |error| before it keeps the file.
                written.error = message.error;
                // An input that ends short is a success too, with the frames it had; |cut| stays
                // unset for kWritten.
                if (message.type == WriterMessage::Type::kCut) written.cut = message.text;
                return written;
            }
        }
    }
}

}  // namespace quendra_tool
