// SPDX-License-Identifier: Apache-2.0
#include "FrameStream.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "Text.h"
#include "WriteAll.h"

namespace quendra_tool {
namespace rcv {
namespace {

// A control record's size word has the bits a frame record's leaves clear all set, then its
// code in the low byte.
constexpr uint32_t kControl = kReservedSizeBits;
constexpr uint32_t kControlMask = 0xFFFFFF00;
static_assert((kControl & ~kControlMask) == 0, "the code has the low byte to itself");
enum Code : uint32_t {
    kCodeDone = 1,
    kCodeRefused = 2,
    kCodeTimedOut = 3,
    kCodeHeader = 4,
    kCodeRun = 5,  // frames in the ring: where they start (8 bytes), how many bytes (4)
    kCodeNotTaken = 6,
    kCodeCut = 7,
};

// How the parse ended, as each ending is sent.
struct EndingCode {
    StreamEnd end;
    uint32_t code;
};
// Read in both directions, by endOf() and codeOf(). kCodeHeader and kCodeRun are absent, so
// neither can pass for an ending.
constexpr EndingCode kEndingCodes[] = {
        {StreamEnd::kDone, kCodeDone},         {StreamEnd::kRefused, kCodeRefused},
        {StreamEnd::kNotTaken, kCodeNotTaken}, {StreamEnd::kTimedOut, kCodeTimedOut},
        {StreamEnd::kCut, kCodeCut},
};
constexpr uint32_t kRunBody = 12;
constexpr uint32_t kHeaderBody = 12;   // STRUCT_C, width, height
constexpr uint32_t kMaxEnding = 8192;  // what and why, in words

// Frames are sent in writes of this much, or more: a frame this size or larger goes as it is.
constexpr size_t kSendSize = 1 << 20;
constexpr size_t kSendDirect = 64 << 10;
// The writer reads this much at a time, and writes what it read in one write.
constexpr size_t kReadSize = 4 << 20;
// The writer writes the ring's frames in writes of this much or more, but the last.
constexpr size_t kWriteSize = 1 << 20;

// What the writer holds of the ring before it writes, and the largest frame that goes through
// the ring: the parser waits for room for a frame, and may first pass over the ring's end by
// less than one; what the writer holds unwritten, that pass and the frame fit the ring whole, so
// the parser never waits for bytes the writer waits for it to follow.
size_t gatheredAtMost(size_t ringSize) {
    return std::min(kWriteSize, ringSize / 2);
}
size_t largestInRing(size_t ringSize) {
    return ringSize / 4;
}

std::optional<StreamEnd> endOf(uint32_t code) {
    for (const EndingCode& ending : kEndingCodes) {
        if (ending.code == code) return ending.end;
    }
    return std::nullopt;
}

uint32_t codeOf(StreamEnd end) {
    for (const EndingCode& ending : kEndingCodes) {
        if (ending.end == end) return ending.code;
    }
    // An ending missing from the table goes out as a refusal, so it cannot arrive as success.
    return kCodeRefused;
}

}  // namespace

Result<FrameRing> FrameRing::make(size_t size) {
    // Sealed at its size: the writer reads the parser's records from its own mapping, which a
    // parser that could shrink the memory would turn into a SIGBUS in the writer.
    const int fd = memfd_create("quendra-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        const int error = errno;
        if (fd >= 0) close(fd);
        return Result<FrameRing>::failure(strerror(error));
    }
    Result<FrameRing> ring = map(fd);
    if (!ring) close(fd);
    return ring;
}

Result<FrameRing> FrameRing::map(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return Result<FrameRing>::failure(strerror(errno));
    const size_t size = static_cast<size_t>(st.st_size);
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return Result<FrameRing>::failure(strerror(errno));
    FrameRing ring;
    ring.data = static_cast<uint8_t*>(data);
    ring.size = size;
    ring.fd = fd;
    return ring;
}

// Announces the frames from mRunStart up to mPosition. With none waiting it does nothing, so
// callers use it freely before anything that has to arrive after those frames.
void FrameSender::sendRun() {
    if (mRunFrames == 0) return;
    std::string body(kRunBody, '\0');
    uint8_t* bytes = reinterpret_cast<uint8_t*>(body.data());
    // The 64-bit start goes as two little-endian halves, low first, and copyRun() joins them
    // again.
    writeLE32(bytes, static_cast<uint32_t>(mRunStart));
    writeLE32(bytes + 4, static_cast<uint32_t>(mRunStart >> 32));
    writeLE32(bytes + 8, static_cast<uint32_t>(mPosition - mRunStart));
    control(kCodeRun, body);
    mRunStart = mPosition;
    mRunFrames = 0;
}

bool FrameSender::waitForRoom(size_t size) {
    // The bytes in use, this frame included, must fit the ring. With a ring of 100, mPosition 100,
    // 20 read and a frame of 40, 120 is too much, and the wait lasts until the writer has read up
    // to 40.
    while (mPosition + size - mWritten > mRing.size) {
        sendRun();  // what the writer is to free must be on its way
        uint64_t written;
        const ssize_t n = read(mCredits, &written, sizeof(written));
        if (n < 0 && errno == EINTR) continue;
        if (n != sizeof(written)) return false;  // the writer has gone
        // A credit is a position, not an amount, so it replaces the old value and is not added to
        // it.
        mWritten = written;
    }
    return true;
}

// Sends the buffer and then |more| in one gathered write, which keeps a large frame behind its own
// header without copying it. After a failure nothing more is written, but the buffer is still
// emptied, so callers carry on and mFailed holds the outcome.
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
    // Appended behind any frames still buffered, so the record keeps its place in the stream. The
    // flush then sends it at once, because the other end may be waiting for it.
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
    const size_t size = kFrameRecordHeaderSize + record.size;
    if (mRing.data != nullptr && size <= largestInRing(mRing.size)) {
        // Into the ring, whole: a frame that would pass its end starts at its start.
        const size_t offset = mPosition % mRing.size;
        if (offset + size > mRing.size) {
            sendRun();
            mPosition += mRing.size - offset;
            mRunStart = mPosition;
        }
        if (!waitForRoom(size)) {
            mFailed = true;
            return Result<void>::ok();  // the writer's end says why
        }
        uint8_t* at = mRing.data + mPosition % mRing.size;
        writeFrameRecordHeader(at, record);
        memcpy(at + kFrameRecordHeaderSize, data, record.size);
        mPosition += size;
        ++mRunFrames;
        ++mFrames;
        if (mPosition - mRunStart >= kSendSize) sendRun();
        return Result<void>::ok();
    }
    sendRun();
    if (mBuffer.capacity() < kSendSize + kSendDirect) mBuffer.reserve(kSendSize + kSendDirect);
    uint8_t head[kFrameRecordHeaderSize];
    writeFrameRecordHeader(head, record);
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
    // The receiver stops at the ending, so the last run has to be announced before it.
    sendRun();
    const uint32_t code = codeOf(end);
    // A NUL parts what from why, and readEnding() splits at the first one. A done ending has no
    // body, and one that had would be refused there.
    std::string body = end == StreamEnd::kDone ? "" : what + '\0' + reason;
    // A longer text is cut, losing the end of the reason, because the receiver rejects an ending
    // above this length.
    if (body.size() > kMaxEnding) body.resize(kMaxEnding);
    control(code, body);
}

FrameReceiver::FrameReceiver(int fd, FrameRing ring, int credits)
    : mFd(fd), mRing(ring), mCredits(credits) {
    if (mRing.data == nullptr) return;
    // Each record takes two of a write's buffers, and the output's own buffer may go first.
    const long most = sysconf(_SC_IOV_MAX);
    mMaxHeads = static_cast<size_t>(most > 2 ? most : IOV_MAX) / 2 - 1;
    mHeads.reserve(mMaxHeads);
    mGather.reserve(2 * mMaxHeads);
}

// Makes at least |size| unread bytes available from mStart, reading more when they come. False
// means the stream ended or a read failed. The unread bytes may move, so pointers into mBuffer
// taken before a call must not be used after it.
bool FrameReceiver::fill(size_t size) {
    if (mEnd - mStart >= size) return true;
    // Also compacts when less than 1 MiB is left at the tail, so that reads stay large instead of
    // shrinking towards the buffer's end.
    if (mBuffer.size() - mStart < size || mBuffer.size() - mEnd < kReadSize / 4) {
        // Room for what is wanted: what is unread moves to the front (a record's part at most).
        if (mEnd > mStart) memmove(mBuffer.data(), mBuffer.data() + mStart, mEnd - mStart);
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
    const std::optional<StreamEnd> end = endOf(code);
    // The length is checked before fill(), so a false one cannot make the buffer grow.
    if (!end || length > kMaxEnding || (code == kCodeDone && length != 0)) {
        return Read::failure(
                format("the parser sent a control record %u of %u bytes", code, length));
    }
    if (!fill(length)) return Read::failure("the parser's stream ends inside its last record");
    Ending ending;
    ending.end = *end;
    const std::string body(reinterpret_cast<const char*>(mBuffer.data() + mStart), length);
    mStart += length;
    // Without a NUL the whole body is what, and the reason stays empty.
    const size_t split = body.find('\0');
    ending.what = printableMessage(body.substr(0, split));
    if (split != std::string::npos) ending.reason = printableMessage(body.substr(split + 1));
    return ending;
}

Result<uint32_t> FrameReceiver::copyRun(RcvWriter& writer, uint32_t length) {
    using Run = Result<uint32_t>;
    if (mRing.data == nullptr || length != kRunBody || !fill(kRunBody)) {
        return Run::failure("the parser sent a run of frames that does not read");
    }
    const uint8_t* body = mBuffer.data() + mStart;
    const uint64_t start = readLE32(body) | (uint64_t{readLE32(body + 4)} << 32);
    const uint64_t size = readLE32(body + 8);
    mStart += kRunBody;
    // A run follows the last one, or the ring's start after it, and lies inside the ring.
    const uint64_t offset = start % mRing.size;
    if (start < mRingRead || start - mRingRead >= mRing.size || size == 0 ||
        offset + size > mRing.size) {
        return Run::failure(format(
                "the parser sent a run of %llu bytes at %llu, outside the "
                "ring",
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(start)));
    }
    // Each record's header is taken out of the shared memory once, checked, and the record is
    // written with that copy: what the parser writes there meanwhile changes only frame bytes.
    const uint8_t* ring = mRing.data + offset;
    uint32_t frames = 0;
    for (uint64_t at = 0; at < size;) {
        if (size - at < kFrameRecordHeaderSize) {
            return Run::failure("the parser sent a run that ends inside a record");
        }
        if (mHeads.size() == mMaxHeads) {
            if (Result<void> written = writeGathered(writer); !written) {
                return Run::failure(written.reason());
            }
        }
        mHeads.emplace_back();
        uint8_t* head = mHeads.back().data();
        memcpy(head, ring + at, kFrameRecordHeaderSize);
        if (reservedSizeBits(head) != 0) {
            return Run::failure(format("the parser sent a frame record whose size word is 0x%08X",
                                       readLE32(head)));
        }
        const FrameRecord record = readFrameRecordHeader(head);
        if (size - at - kFrameRecordHeaderSize < record.size) {
            return Run::failure("the parser sent a run that ends inside a record");
        }
        mGather.push_back({head, kFrameRecordHeaderSize});
        mGather.push_back({const_cast<uint8_t*>(ring + at + kFrameRecordHeaderSize), record.size});
        at += kFrameRecordHeaderSize + record.size;
        mGathered += kFrameRecordHeaderSize + record.size;
        mGatheredEnd = start + at;
        ++frames;
    }
    mRingRead = start + size;
    if (mGathered >= gatheredAtMost(mRing.size)) {
        if (Result<void> written = writeGathered(writer); !written) {
            return Run::failure(written.reason());
        }
    }
    return frames;
}

Result<void> FrameReceiver::writeGathered(RcvWriter& writer) {
    if (mHeads.empty()) return Result<void>::ok();
    Result<void> written = writer.writeGathered(mGather.data(), mGather.size(),
                                                static_cast<uint32_t>(mHeads.size()));
    mGather.clear();
    mHeads.clear();
    mGathered = 0;
    if (!written) return written;
    // A parser that has sent its last run may be gone: what it sent says how it ended.
    struct iovec credit = {&mGatheredEnd, sizeof(mGatheredEnd)};
    struct msghdr message = {};
    message.msg_iov = &credit;
    message.msg_iovlen = 1;
    while (sendmsg(mCredits, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
    return Result<void>::ok();
}

// Sets |ending| only where the parser ended properly instead of sending a header; the Result is a
// failure then too.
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
        // A done ending carries no reason, so this case needs words of its own.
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
            const uint8_t* head = mBuffer.data() + at;
            if ((readLE32(head) & kControlMask) == kControl) break;
            if (reservedSizeBits(head) != 0) {
                return Read::failure(
                        format("the parser sent a frame record whose size word is 0x%08X",
                               readLE32(head)));
            }
            const size_t size = readFrameRecordHeader(head).size;
            if (mEnd - at - kFrameRecordHeaderSize < size) break;
            at += kFrameRecordHeaderSize + size;
            ++count;
        }
        if (count > 0) {
            // After the ring's frames that came before them.
            if (Result<void> written = writeGathered(writer); !written) {
                return Read::failure(written.reason());
            }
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
            if ((word & ~kControlMask) != kCodeRun) {
                if (Result<void> written = writeGathered(writer); !written) {
                    return Read::failure(written.reason());
                }
                return readEnding(word & ~kControlMask, length);
            }
            Result<uint32_t> run = copyRun(writer, length);
            if (!run) return Read::failure(run.reason());
            if (onRun) onRun(*run);
            if (writer.failed()) return Ending{};
            continue;
        }
        if (reservedSizeBits(mBuffer.data() + mStart) == 0 &&
            !fill(kFrameRecordHeaderSize + readFrameRecordHeader(mBuffer.data() + mStart).size)) {
            return Read::failure("the parser ended in the middle of a frame");
        }
    }
}

}  // namespace rcv
}  // namespace quendra_tool
