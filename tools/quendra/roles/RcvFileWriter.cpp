// SPDX-License-Identifier: Apache-2.0
#include "RcvFileWriter.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <chrono>

#include "FrameStream.h"
#include "RcvWriter.h"
#include "SandboxEntry.h"
#include "WriteAll.h"

namespace quendra_tool {
namespace {

// A message is its header and its text, in one write of at most PIPE_BUF bytes, which a pipe
// takes whole: the front end never reads half of one.
struct MessageHeader {
    uint32_t type;
    uint32_t frames;
    uint64_t bytes;
    int32_t error;
    uint32_t kind;
    uint32_t textSize;
    uint32_t padding;
};
constexpr size_t kMaxText = 4096 - sizeof(MessageHeader);
// The front end hears how far the writer has got this often, for its progress line.
constexpr std::chrono::milliseconds kProgressEvery(100);

bool readAll(int fd, void* data, size_t size, bool* nothing) {
    char* bytes = static_cast<char*>(data);
    const size_t wanted = size;
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *nothing = size == wanted;
            return false;
        }
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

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

// The frames the parser sends, checked, to |writer|, and how that ended. A file cut at a
// record's end is written with the frames it has, then said. A parser that sent what cannot be
// taken, or ended without saying how, did not do its work.
WriterMessage writeFrames(rcv::FrameReceiver& receiver, rcv::RcvWriter& writer, OutputWriter& sink,
                          int messages, const std::string& input) {
    WriterMessage end;
    auto broken = [&](const std::string& reason) {
        end.type = WriterMessage::Type::kBroken;
        end.text = reason;
        return end;
    };
    auto refused = [&](const rcv::FrameReceiver::Ending& ending) {
        end.type = WriterMessage::Type::kRefused;
        end.kind = kindOf(ending.end);
        end.text = ending.what + " " + input + ": " + ending.reason;
        return end;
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
    uint32_t frames = 0;
    auto next = std::chrono::steady_clock::now() + kProgressEvery;
    auto onRun = [&](uint32_t run) {
        frames += run;
        const auto now = std::chrono::steady_clock::now();
        if (now < next) return;
        next = now + kProgressEvery;
        WriterMessage progress;
        progress.frames = frames;
        progress.bytes = sink.written();
        sendWriterMessage(messages, progress);
    };
    Result<rcv::FrameReceiver::Ending> copied = receiver.copyFrames(writer, onRun);
    if (!copied) return broken(copied.reason());
    if (copied->end == rcv::StreamEnd::kCut) {
        end.type = WriterMessage::Type::kCut;
        end.text = copied->reason;
    } else if (copied->end != rcv::StreamEnd::kDone) {
        return refused(*copied);
    } else {
        end.type = WriterMessage::Type::kWritten;
    }
    writer.finish(header->structC, header->width, header->height);
    end.frames = writer.frames();
    end.error = sink.finish();
    end.bytes = sink.written();
    return end;
}

}  // namespace

bool sendWriterMessage(int fd, const WriterMessage& message) {
    const std::string text = message.text.substr(0, kMaxText);
    MessageHeader header = {};
    header.type = static_cast<uint32_t>(message.type);
    header.frames = message.frames;
    header.bytes = message.bytes;
    header.error = message.error;
    header.kind = static_cast<uint32_t>(message.kind);
    header.textSize = static_cast<uint32_t>(text.size());
    struct iovec iov[2] = {{&header, sizeof(header)},
                           {const_cast<char*>(text.data()), text.size()}};
    return writeAll(fd, iov, 2) == 0;
}

Result<std::optional<WriterMessage>> readWriterMessage(int fd) {
    using Read = Result<std::optional<WriterMessage>>;
    MessageHeader header;
    bool nothing = false;
    if (!readAll(fd, &header, sizeof(header), &nothing)) {
        if (nothing) return std::optional<WriterMessage>();
        return Read::failure("the writer ended in the middle of a message", FailureKind::kNotDone);
    }
    if (header.type < static_cast<uint32_t>(WriterMessage::Type::kProgress) ||
        header.type > static_cast<uint32_t>(WriterMessage::Type::kBroken) ||
        header.kind > static_cast<uint32_t>(FailureKind::kNotTaken) || header.textSize > kMaxText) {
        return Read::failure("the writer sent a message that does not read", FailureKind::kNotDone);
    }
    WriterMessage message;
    message.type = static_cast<WriterMessage::Type>(header.type);
    message.frames = header.frames;
    message.bytes = header.bytes;
    message.error = header.error;
    message.kind = static_cast<FailureKind>(header.kind);
    message.text.resize(header.textSize);
    if (!readAll(fd, message.text.data(), message.text.size(), &nothing)) {
        return Read::failure("the writer ended in the middle of a message", FailureKind::kNotDone);
    }
    return std::optional<WriterMessage>(std::move(message));
}

int runRcvWriter(const RcvWriterDescriptors& descriptors, const RcvWriterOptions& options) {
    Result<rcv::FrameRing> ring = rcv::FrameRing::map(descriptors.ring);
    Granted own;
    own.writes = {descriptors.output, descriptors.messages, STDERR_FILENO};
    own.sockets = {descriptors.credits};
    if (options.reserve) own.reserved = descriptors.output;
    enterPolicy(ProcessPolicy::kWriter, own, "quendra: rcv: writer", options.verbose);
    WriterMessage end;
    if (!ring) {
        end.type = WriterMessage::Type::kBroken;
        end.text = "the memory shared with the parser cannot be mapped (" + ring.reason() + ")";
    } else {
        OutputWrites writes;
        writes.fd = descriptors.output;
        writes.origin = options.origin;
        writes.reserve = options.reserve;
        OutputWriter sink(writes);
        rcv::FrameReceiver receiver(descriptors.frames, *ring, descriptors.credits);
        rcv::RcvWriter writer(sink, options.libraryHeader);
        end = writeFrames(receiver, writer, sink, descriptors.messages, options.input);
    }
    return sendWriterMessage(descriptors.messages, end) ? 0 : 1;
}

}  // namespace quendra_tool
