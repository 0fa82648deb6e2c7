// SPDX-License-Identifier: Apache-2.0
#include "ProbeFrontEnd.h"

#include <android-base/unique_fd.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <vector>

#include "Bounds.h"
#include "Child.h"
#include "HandOffWire.h"

namespace quendra_tool {
namespace {

using Ended = Result<int>;

// The text comes from errno, so this must be called straight after the call that failed, before
// anything else can change it.
Ended failedToStart(const std::string& why) {
    return Ended::failure(why + ": " + strerror(errno), FailureKind::kNotDone);
}

// What is queued on the file socket for a parser that has gone, taken and closed, without
// waiting: the walker hands the new parser every file the old one did not report.
void dropQueued(int files) {
    std::vector<char> data(64 << 10);
    // Room for 64 descriptors in one message; the kernel closes those that do not fit.
    char control[CMSG_SPACE(64 * sizeof(int))];
    while (true) {
        struct iovec iov = {data.data(), data.size()};
        // Filled in afresh each time round, because recvmsg overwrites msg_controllen with the
        // size it used: kept, it would leave the next message less room for its descriptors.
        struct msghdr message = {};
        message.msg_iov = &iov;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        // MSG_DONTWAIT makes an empty queue an error, which ends the loop, as does 0 once the
        // walker's end has closed.
        if (recvmsg(files, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC) <= 0) return;
        for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr;
             c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            // cmsg_len counts the header too. With 3 descriptors on a 64-bit system it is 16 + 12
            // = 28, and (28 - 16) / 4 gives back 3.
            const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < count; ++i) {
                int fd;
                // Copied out bytewise, since CMSG_DATA need not be aligned for an int.
                memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(fd));
                // Receiving a descriptor opens a copy in this process, so each must be closed here
                // or a long queue would use up the front end's own.
                close(fd);
            }
        }
    }
}

// The parser the front end runs, and how to hear of its end.
struct Parser {
    // Null while replace() is between two parsers, which is why hear() tests it before use.
    std::unique_ptr<Child> child;
    android::base::unique_fd ended;  // a pidfd, readable once it has ended; -1 where none
};

// Starts a parser on |files| with a new report socket, whose walker end is |*walkerReports|.
Result<Parser> startParser(int files, const ProbeParserOptions& options,
                           android::base::unique_fd* walkerReports) {
    int reports[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, reports) != 0) {
        return Result<Parser>::failure(
                std::string("cannot make a socket for the parser: ") + strerror(errno),
                FailureKind::kNotDone);
    }
    walkerReports->reset(reports[0]);
    // Closes on return, whether or not the parser started. The parser is left with its own copy,
    // so the walker reads the end of the stream once the parser is gone.
    android::base::unique_fd parserReports(reports[1]);
    ProbeParserDescriptors given;
    given.files = files;
    given.reports = parserReports.get();
    Result<Child> child = startProbeParser(given, options);
    if (!child) return Result<Parser>::failure(child.reason(), child.kind());
    Parser parser;
    // Opened before anything waits for the child, so the pid cannot yet have passed to another
    // process. Where the call fails this holds -1, which poll passes over, and the parser's end is
    // then learned when the walker sends kParserGone.
    parser.ended.reset(static_cast<int>(syscall(SYS_pidfd_open, child->pid(), 0)));
    parser.child = std::make_unique<Child>(std::move(*child));
    return parser;
}

}  // namespace

// Makes the sockets and the pipe, starts the parser, then the walker, closes its copies of the
// walker's ends, and serves everything from one poll loop until the walker has closed both its
// output and its control socket. The parser goes first because the walker is given the other end
// of its report socket.
Ended runProbeFrontEnd(const ProbeParserOptions& options,
                       const std::function<int(const WalkerDescriptors&)>& walker,
                       const ProbeFrontEndHooks& hooks) {
    int files[2], control[2], output[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, files) != 0 ||
        socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control) != 0 ||
        pipe2(output, O_CLOEXEC) != 0) {
        return failedToStart("cannot make a socket for the walker");
    }
    // The front end keeps parserFiles after the parser has started, so that a replacement can be
    // given the same socket and the walker's end stays good.
    android::base::unique_fd walkerFiles(files[0]), parserFiles(files[1]);
    android::base::unique_fd walkerControl(control[0]), frontControl(control[1]);
    android::base::unique_fd walkerOutput(output[1]), frontOutput(output[0]);
    android::base::unique_fd walkerReports;
    Result<Parser> started = startParser(parserFiles, options, &walkerReports);
    if (!started) return Ended::failure(started.reason(), started.kind());
    Parser parser = std::move(*started);

    WalkerDescriptors given;
    given.files = walkerFiles.get();
    given.reports = walkerReports.get();
    given.control = walkerControl.get();
    ChildOptions holds;
    holds.standardOutput = walkerOutput.get();
    holds.privileges = Privileges::kReading;
    holds.isolation = Isolation::kOwnUsers;
    holds.bounds = kWalkerBounds;
    if (options.verbose) holds.verboseAs = "quendra: probe: walker";
    Result<Child> startedWalker = Child::start(
            {given.files, given.reports, given.control}, [given, &walker] { return walker(given); },
            holds);
    if (!startedWalker) return Ended::failure(startedWalker.reason(), startedWalker.kind());
    Child walking = std::move(*startedWalker);
    // These copies must go before the loop: with walkerOutput or walkerControl still open here,
    // the pipe or the control socket would never read as closed and the loop would not end.
    walkerFiles.reset();
    walkerReports.reset();
    walkerControl.reset();
    walkerOutput.reset();
    // The threads that show the children's standard error start once the walker, a fork that
    // starts threads of its own, has been made from a process with only the one.
    parser.child->showLog("quendra: probe: parser", kLogBytesPerFile);
    walking.showLog("quendra: probe: walker", kLogBytesPerFile);

    uint64_t handed = 0;
    auto tell = [&](const WalkerMessage& message, int fd = -1) {
        sendWalkerMessage(frontControl, message, fd);
    };
    // What the walker says, but for a new parser.
    auto hear = [&](const WalkerMessage& message) {
        switch (message.type) {
            case WalkerMessage::Type::kProgress:
                if (hooks.progress) hooks.progress(message.done, message.count);
                break;
            case WalkerMessage::Type::kHanded:
                // The count is a running total, so only the growth is allowed for: a total of 10
                // and then 14 adds 4 files' worth to each child. The test also keeps a repeated or
                // smaller total from wrapping the unsigned subtraction.
                if (message.count > handed) {
                    const uint64_t more = (message.count - handed) * kLogBytesPerFile;
                    if (parser.child) parser.child->allowLog(more);
                    walking.allowLog(more);
                    handed = message.count;
                }
                break;
            case WalkerMessage::Type::kParserGone: {
                WalkerMessage ended;
                ended.type = WalkerMessage::Type::kParserEnded;
                if (parser.child) {
                    const ChildEnd end = parser.child->wait();
                    // The answer carries the signal in |done| and the exit status in |count|; the
                    // walker has to read them the same way round.
                    ended.done = static_cast<uint64_t>(end.signal);
                    ended.count = static_cast<uint64_t>(end.status);
                }
                tell(ended);
                break;
            }
            // Types with no case are ignored, among them a kEndParser that comes while a
            // replacement is already under way.
            default:
                break;
        }
    };
    // The parser past the deadline: ended, what was queued for it dropped until the walker
    // sends nothing more, and another started on the same file socket.
    auto replace = [&]() -> bool {
        parser.child.reset();
        parser.ended.reset();
        while (true) {
            // Emptied on every round, because the walker may be held in a send on a full socket
            // and could not get as far as kReady until there is room. The 10 ms limit on poll
            // brings the loop back here even when the walker says nothing.
            dropQueued(parserFiles);
            struct pollfd wanted = {frontControl, POLLIN, 0};
            if (poll(&wanted, 1, 10) <= 0) continue;
            std::optional<WalkerMessage> message = readWalkerMessage(frontControl);
            if (!message) return false;
            if (message->type == WalkerMessage::Type::kReady) break;
            hear(*message);
        }
        // Takes what was sent between the last emptying and kReady. Left there, those files would
        // reach the new parser twice, as the walker hands them over again.
        dropQueued(parserFiles);
        android::base::unique_fd reports;
        Result<Parser> next = startParser(parserFiles, options, &reports);
        if (!next) return false;
        parser = std::move(*next);
        parser.child->showLog("quendra: probe: parser", kLogBytesPerFile);
        WalkerMessage startedAgain;
        startedAgain.type = WalkerMessage::Type::kParserStarted;
        // The walker gets its end of the new report socket with this message; the front end's copy
        // closes on return.
        tell(startedAgain, reports.get());
        return true;
    };

    std::string records;  // what the walker wrote, not yet whole records
    std::vector<char> bytes(64 << 10);
    bool outputOpen = true, controlOpen = true;
    // Both must close: report bytes may still be in the pipe after the control socket has gone.
    // The parser's end alone does not stop the loop.
    while (outputOpen || controlOpen) {
        // poll ignores a negative descriptor and clears its revents, so a closed source drops out
        // while the others keep their places.
        struct pollfd wanted[3] = {{outputOpen ? frontOutput.get() : -1, POLLIN, 0},
                                   {controlOpen ? frontControl.get() : -1, POLLIN, 0},
                                   {parser.ended.get(), POLLIN, 0}};
        if (poll(wanted, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return Ended::failure(std::string("cannot wait for the walker: ") + strerror(errno),
                                  FailureKind::kNotDone);
        }
        // Any event counts, not only POLLIN: a closed pipe may show POLLHUP alone, and the read
        // that follows then returns 0 and marks it closed.
        if (wanted[0].revents != 0) {
            const ssize_t n = read(frontOutput, bytes.data(), bytes.size());
            // Nothing is lost by starting over, as poll reports again whatever is still ready.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                outputOpen = false;
            } else {
                records.append(bytes.data(), static_cast<size_t>(n));
                // A read can end inside a record; that part stays in |records| until later reads
                // complete it.
                const bool read = takeWalkerRecords(
                        &records, [&](WalkerStream stream, const std::string& text) {
                            if (stream == WalkerStream::kOutput && hooks.output) hooks.output(text);
                            if (stream == WalkerStream::kError && hooks.error) hooks.error(text);
                        });
                if (!read) {
                    walking.kill();
                    return Ended::failure("the walker wrote what does not read",
                                          FailureKind::kNotDone);
                }
            }
        }
        if (wanted[1].revents != 0) {
            std::optional<WalkerMessage> message = readWalkerMessage(frontControl);
            if (!message) {
                controlOpen = false;
            } else if (message->type == WalkerMessage::Type::kEndParser) {
                if (!replace()) {
                    walking.kill();
                    return Ended::failure(
                            "the parser could not be started again after a file "
                            "took longer than --timeout",
                            FailureKind::kNotDone);
                }
            } else {
                hear(*message);
            }
        }
        if (wanted[2].revents != 0) {
            // Ended of itself: the walker's sends to it fail from now on, and its reports end.
            parser.child->wait();
            // A pidfd stays readable once its process has ended, so keeping it would make every
            // later poll return at once.
            parser.ended.reset();
            parserFiles.reset();
        }
    }
    const ChildEnd end = walking.wait();
    if (end.signal != 0) return Ended::failure(end.describe("the walker"), FailureKind::kNotDone);
    // A status other than 0 is still a successful Result, so the caller must look at the value as
    // well.
    return end.status;
}

}  // namespace quendra_tool
