// SPDX-License-Identifier: Apache-2.0
#include "HandOffWire.h"

#include <android-base/cmsg.h>
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include "Text.h"
#include "WriteAll.h"

namespace quendra_tool {
namespace {

// Moves files, reports and short notices between processes as raw structs in their in-memory
// layout, so both ends must agree on field order and alignment. FileSender builds a batch in two
// places, entry bytes in mMessage and descriptors in mFiles, and the two must stay in the same
// order, because FileReceiver pairs them by position alone. A batch goes as one message, while a
// report goes down a byte stream where only the size in its header marks where the next one
// starts. Walker messages are fixed-size records that carry at most one descriptor.
struct EntryHeader {
    uint64_t sequence;  // the walk's count of files found, this one included
    uint32_t pathSize;
    uint8_t fromWalk;
};

struct ReportHeader {
    uint64_t sequence;
    uint32_t size;
};

// A message between the walker and the front end, as it crosses: its type, then two counts.
struct MessageRecord {
    uint32_t type;
    // Fills the gap that aligning |done| to 8 bytes would leave, so that zeros cross the socket
    // there and not stray stack bytes.
    uint32_t padding;
    uint64_t done;
    uint64_t count;
};

// The parser needs a file's path only for its extension and to name the file in the lines
// FFmpeg logs: one longer than this (a tree far deeper than PATH_MAX) goes over as its end.
constexpr size_t kMaxPath = 60000;
// Also the size of the receiver's buffer: a longer message would be cut short on arrival. The
// longest entry, a 60000-byte path and its header, still fits in an empty batch.
constexpr size_t kMaxMessage = 64 << 10;  // well inside a socket's buffer
constexpr size_t kMaxFiles = 64;          // descriptors a message (the kernel takes 253)
constexpr std::chrono::milliseconds kBatchWait(2);

// Cuts at a slash where the tail has one, so that the first folder name kept is whole. For a path
// of 60010 bytes the search starts at byte 13, which leaves at most 59997 bytes, and the three
// dots bring that to 60000.
std::string pathForParser(const std::string& path) {
    if (path.size() <= kMaxPath) return path;
    const size_t from = path.find('/', path.size() - kMaxPath + 3);
    return "..." + path.substr(from != std::string::npos ? from : path.size() - kMaxPath + 3);
}

}  // namespace

bool FileSender::add(uint64_t sequence, const std::string& fullPath, android::base::unique_fd fd,
                     bool fromWalk) {
    const std::string path = pathForParser(fullPath);
    const size_t size = sizeof(EntryHeader) + path.size();
    if (mMessage.size() + size > kMaxMessage || mFiles.size() == kMaxFiles) {
        if (!send()) return false;
    }
    if (mMessage.empty()) mFirst = std::chrono::steady_clock::now();
    EntryHeader header = {};
    header.sequence = sequence;
    header.pathSize = static_cast<uint32_t>(path.size());
    header.fromWalk = fromWalk ? 1 : 0;
    mMessage.append(reinterpret_cast<const char*>(&header), sizeof(header));
    mMessage += path;
    // Keeps the full path, not the shortened one that went into the message.
    mFiles.push_back({sequence, fullPath, std::move(fd), fromWalk});
    // The age of a batch is looked at only here, as a file is added: if no more files come, the
    // batch stays until the caller calls send().
    if (std::chrono::steady_clock::now() - mFirst >= kBatchWait) return send();
    return true;
}

bool FileSender::send() {
    if (mMessage.empty()) return true;
    std::vector<int> fds;
    fds.reserve(mFiles.size());
    for (const SentFile& file : mFiles) fds.push_back(file.fd.get());
    ssize_t sent;
    while ((sent = android::base::SendFileDescriptorVector(mSocket, mMessage.data(),
                                                           mMessage.size(), fds)) < 0 &&
           errno == EINTR) {
    }
    if (sent >= 0) {
        mSent += mFiles.size();
        for (SentFile& file : mFiles) mTaken.push_back(std::move(file));
    }
    // Emptied after a failure too: those files are then neither counted in mSent nor given by
    // takeSent(), and their descriptors close here.
    mMessage.clear();
    mFiles.clear();
    return sent >= 0;  // a failed send: the parser has gone
}

std::optional<HandedFile> FileReceiver::next() {
    // True before the first message as well, when both are 0.
    if (mAt == mMessage.size()) {
        mMessage.resize(kMaxMessage);
        // Closes any descriptors of the last batch that no entry claimed.
        mFds.clear();
        ssize_t got;
        while ((got = android::base::ReceiveFileDescriptorVector(
                        mSocket, mMessage.data(), mMessage.size(), kMaxFiles, &mFds)) < 0 &&
               errno == EINTR) {
        }
        if (got <= 0) return std::nullopt;  // the walk is done (or the walker is gone)
        mMessage.resize(static_cast<size_t>(got));
        mAt = 0;
        mNextFd = 0;
    }
    EntryHeader header;
    if (mMessage.size() - mAt < sizeof(header)) return std::nullopt;
    // Copied out, since an entry that follows a path of arbitrary length may start at an unaligned
    // offset.
    memcpy(&header, mMessage.data() + mAt, sizeof(header));
    mAt += sizeof(header);
    if (mMessage.size() - mAt < header.pathSize) return std::nullopt;
    HandedFile handed;
    handed.sequence = header.sequence;
    handed.path.assign(mMessage.data() + mAt, header.pathSize);
    mAt += header.pathSize;
    handed.fromWalk = header.fromWalk != 0;
    if (mNextFd < mFds.size()) handed.fd = std::move(mFds[mNextFd++]);
    return handed;
}

bool sendReportRecord(int socket, uint64_t sequence, const std::string& bytes) {
    ReportHeader header = {};
    header.sequence = sequence;
    header.size = static_cast<uint32_t>(bytes.size());
    struct iovec iov[2] = {{&header, sizeof(header)},
                           {const_cast<char*>(bytes.data()), bytes.size()}};
    return writeAll(socket, iov, 2) == 0;
}

// |*late| is written only when nothing is returned, so the caller should set it beforehand. Once a
// read has stopped partway through a record, the bytes taken are gone and the stream no longer
// starts at a header.
Result<std::optional<ReportRecord>> readReportRecord(int socket, const Deadline& deadline,
                                                     bool* late) {
    using Read = Result<std::optional<ReportRecord>>;
    bool passed = false;
    auto readAllBy = [&](void* data, size_t size) {
        char* bytes = static_cast<char*>(data);
        while (size > 0) {
            struct pollfd wanted = {socket, POLLIN, 0};
            const int ready = poll(&wanted, 1, deadline.pollTimeout());
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                // poll() waits at most a minute at a time.
                if (!deadline.passed()) continue;
                passed = true;
                return false;
            }
            const ssize_t n = read(socket, bytes, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    };
    ReportHeader header;
    if (!readAllBy(&header, sizeof(header))) {
        if (late != nullptr) *late = passed;
        return Read(std::nullopt);
    }
    // Checked before the buffer is sized, or a header could claim nearly 4 GiB and have it
    // allocated. Exactly 1048576 bytes is accepted, and 0 gives an empty report.
    if (header.size > kMaxReportSize) {
        return Read::failure(format("the parser sent a report of %u bytes (expected at most %u)",
                                    header.size, kMaxReportSize));
    }
    ReportRecord record;
    record.sequence = header.sequence;
    record.bytes.resize(header.size);
    if (!readAllBy(record.bytes.data(), record.bytes.size())) {
        if (late != nullptr) *late = passed;
        return Read(std::nullopt);
    }
    return Read(std::move(record));
}

bool sendWalkerMessage(int socket, const WalkerMessage& message, int fd) {
    const MessageRecord record = {static_cast<uint32_t>(message.type), 0, message.done,
                                  message.count};
    std::vector<int> fds;
    // The descriptor is only lent: the caller still owns its copy after the send.
    if (fd >= 0) fds.push_back(fd);
    ssize_t sent;
    while ((sent = android::base::SendFileDescriptorVector(socket, &record, sizeof(record), fds)) <
                   0 &&
           errno == EINTR) {
    }
    return sent == static_cast<ssize_t>(sizeof(record));
}

std::optional<WalkerMessage> readWalkerMessage(int socket, android::base::unique_fd* fd) {
    MessageRecord record;
    std::vector<android::base::unique_fd> fds;
    ssize_t got;
    while ((got = android::base::ReceiveFileDescriptorVector(socket, &record, sizeof(record), 1,
                                                             &fds)) < 0 &&
           errno == EINTR) {
    }
    // The range check makes the cast below sound, and it relies on the types being numbered
    // without gaps: one added after kParserEnded is refused until this bound moves.
    if (got != static_cast<ssize_t>(sizeof(record)) ||
        record.type < static_cast<uint32_t>(WalkerMessage::Type::kProgress) ||
        record.type > static_cast<uint32_t>(WalkerMessage::Type::kParserEnded)) {
        return std::nullopt;
    }
    // Where the caller passed no |fd|, a descriptor that came along is closed on return.
    if (fd != nullptr && !fds.empty()) *fd = std::move(fds.front());
    WalkerMessage message;
    message.type = static_cast<WalkerMessage::Type>(record.type);
    message.done = record.done;
    message.count = record.count;
    return message;
}

}  // namespace quendra_tool
