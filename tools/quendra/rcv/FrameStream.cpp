#include "FrameStream.h"

#include <errno.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include "Text.h"
#include "WriteAll.h"

namespace quendra_tool {
namespace rcv {
namespace {

constexpr uint32_t kControl = 0x7F000000;
constexpr uint32_t kControlMask = 0xFFFFFF00;
constexpr uint32_t kFrameSizeBits = 0x7F000000;  // clear in a frame record's size word
enum Code : uint32_t { kCodeDone = 1, kCodeRefused = 2, kCodeTimedOut = 3, kCodeHeader = 4 };
constexpr uint32_t kHeaderBody = 12;   // STRUCT_C, width, height
constexpr uint32_t kMaxEnding = 8192;  // what and why, in words

// Frames are sent in writes of this much, or more: a frame this size or larger goes as it is.
constexpr size_t kSendSize = 1 << 20;
constexpr size_t kSendDirect = 64 << 10;
// The writer reads this much at a time, and writes what it read in one write.
constexpr size_t kReadSize = 4 << 20;

StreamEnd endOf(uint32_t code) {
    return code == kCodeDone       ? StreamEnd::kDone
           : code == kCodeTimedOut ? StreamEnd::kTimedOut
                                   : StreamEnd::kRefused;
}

}  // namespace

void FrameSender::flush(const uint8_t* more, size_t moreSize) {
    struct iovec iov[2] = {{mBuffer.data(), mBuffer.size()},
                           {const_cast<uint8_t*>(more), moreSize}};
    if (!mFailed && writeAll(mFd, iov, 2) != 0) mFailed = true;
    mBuffer.clear();
}

void FrameSender::control(uint32_t code, const std::string& body) {
    uint8_t head[kFrameRecordHeaderSize];
    writeLE32(head, kControl | code);
    writeLE32(head + 4, static_cast<uint32_t>(body.size()));
    mBuffer.insert(mBuffer.end(), head, head + sizeof(head));
    mBuffer.insert(mBuffer.end(), body.begin(), body.end());
    flush();
}

void FrameSender::sendHeader(const TrackHeader& header) {
    std::string body(kHeaderBody, '\0');
    uint8_t* bytes = reinterpret_cast<uint8_t*>(body.data());
    memcpy(bytes, header.structC.data(), kStructCSize);
    writeLE32(bytes + 4, header.width);
    writeLE32(bytes + 8, header.height);
    control(kCodeHeader, body);
}

Result<void> FrameSender::writeFrame(const FrameRecord& record, const uint8_t* data) {
    if (Result<void> fits = checkFrame(mFrames, record); !fits) return fits;
    if (mBuffer.capacity() < kSendSize + kSendDirect) mBuffer.reserve(kSendSize + kSendDirect);
    uint8_t head[kFrameRecordHeaderSize];
    writeFrameRecordHeader(head, record.size, record.key, record.time);
    mBuffer.insert(mBuffer.end(), head, head + sizeof(head));
    if (record.size >= kSendDirect) {
        flush(data, record.size);
    } else {
        mBuffer.insert(mBuffer.end(), data, data + record.size);
        if (mBuffer.size() >= kSendSize) flush();
    }
    ++mFrames;
    return Result<void>::ok();
}

void FrameSender::sendEnd(StreamEnd end, const std::string& what, const std::string& reason) {
    const uint32_t code = end == StreamEnd::kDone       ? kCodeDone
                          : end == StreamEnd::kTimedOut ? kCodeTimedOut
                                                        : kCodeRefused;
    std::string body = end == StreamEnd::kDone ? "" : what + '\0' + reason;
    if (body.size() > kMaxEnding) body.resize(kMaxEnding);
    control(code, body);
}

bool FrameReceiver::fill(size_t size) {
    if (mEnd - mStart >= size) return true;
    if (mBuffer.size() - mStart < size || mBuffer.size() - mEnd < kReadSize / 4) {
        // Room for what is wanted: what is unread moves to the front (a record's part at most).
        memmove(mBuffer.data(), mBuffer.data() + mStart, mEnd - mStart);
        mEnd -= mStart;
        mStart = 0;
        if (mBuffer.size() < std::max(size, kReadSize)) mBuffer.resize(std::max(size, kReadSize));
    }
    while (mEnd - mStart < size) {
        const ssize_t n = read(mFd, mBuffer.data() + mEnd, mBuffer.size() - mEnd);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        mEnd += static_cast<size_t>(n);
    }
    return true;
}

Result<FrameReceiver::Ending> FrameReceiver::readEnding(uint32_t code, uint32_t length) {
    using Read = Result<Ending>;
    if (code < kCodeDone || code > kCodeTimedOut || length > kMaxEnding ||
        (code == kCodeDone && length != 0)) {
        return Read::failure(
                format("the parser sent a control record %u of %u bytes", code, length));
    }
    if (!fill(length)) return Read::failure("the parser's stream ends inside its last record");
    Ending ending;
    ending.end = endOf(code);
    const std::string body(reinterpret_cast<const char*>(mBuffer.data() + mStart), length);
    mStart += length;
    const size_t split = body.find('\0');
    ending.what = printableMessage(body.substr(0, split));
    if (split != std::string::npos) ending.reason = printableMessage(body.substr(split + 1));
    return ending;
}

Result<TrackHeader> FrameReceiver::readHeader(Ending* ending) {
    using Read = Result<TrackHeader>;
    if (!fill(kFrameRecordHeaderSize)) return Read::failure("the parser sent nothing");
    const uint32_t word = readLE32(mBuffer.data() + mStart);
    const uint32_t length = readLE32(mBuffer.data() + mStart + 4);
    if ((word & kControlMask) != kControl) return Read::failure("the parser sent no header");
    mStart += kFrameRecordHeaderSize;
    const uint32_t code = word & ~kControlMask;
    if (code != kCodeHeader) {
        Result<Ending> ended = readEnding(code, length);
        if (!ended) return Read::failure(ended.reason());
        *ending = *ended;
        if (ending->end == StreamEnd::kDone) return Read::failure("the parser sent no header");
        return Read::failure(ending->reason);
    }
    if (length != kHeaderBody || !fill(kHeaderBody)) {
        return Read::failure("the parser sent a header that does not read");
    }
    TrackHeader header;
    const uint8_t* bytes = mBuffer.data() + mStart;
    header.structC = structCFrom(bytes);
    header.width = readLE32(bytes + 4);
    header.height = readLE32(bytes + 8);
    mStart += kHeaderBody;
    return header;
}

Result<FrameReceiver::Ending> FrameReceiver::copyFrames(
        RcvWriter& writer, const std::function<void(uint32_t)>& onRun) {
    using Read = Result<Ending>;
    for (;;) {
        // The whole records read so far, each checked, go out in one write.
        size_t at = mStart;
        uint32_t count = 0;
        while (mEnd - at >= kFrameRecordHeaderSize) {
            const uint32_t word = readLE32(mBuffer.data() + at);
            if ((word & kControlMask) == kControl) break;
            if ((word & kFrameSizeBits) != 0) {
                return Read::failure(
                        format("the parser sent a frame record whose size word is "
                               "0x%08X",
                               word));
            }
            const size_t size = word & kMaxFrameSize;
            if (mEnd - at - kFrameRecordHeaderSize < size) break;
            at += kFrameRecordHeaderSize + size;
            ++count;
        }
        if (count > 0) {
            if (Result<void> written =
                        writer.writeRecords(mBuffer.data() + mStart, at - mStart, count);
                !written) {
                return Read::failure(written.reason());
            }
            mStart = at;
            if (onRun) onRun(count);
            if (writer.failed()) return Ending{};  // the output's owner says why
            continue;
        }
        if (!fill(kFrameRecordHeaderSize)) {
            return Read::failure("the parser ended in the middle of the frames");
        }
        const uint32_t word = readLE32(mBuffer.data() + mStart);
        if ((word & kControlMask) == kControl) {
            const uint32_t length = readLE32(mBuffer.data() + mStart + 4);
            mStart += kFrameRecordHeaderSize;
            return readEnding(word & ~kControlMask, length);
        }
        if ((word & kFrameSizeBits) == 0 &&
            !fill(kFrameRecordHeaderSize + (word & kMaxFrameSize))) {
            return Read::failure("the parser ended in the middle of a frame");
        }
    }
}

}  // namespace rcv
}  // namespace quendra_tool
