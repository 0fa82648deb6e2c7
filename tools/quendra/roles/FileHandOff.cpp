// SPDX-License-Identifier: Apache-2.0
#include "FileHandOff.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "Child.h"
#include "Deadline.h"
#include "ReportWire.h"
#include "SandboxEntry.h"
#include "Text.h"
#include "WriteAll.h"

namespace quendra_tool {
namespace {

// Files found and not yet reported: the walker waits beyond this many.
constexpr size_t kMaxPending = 4096;

// A record to the front end: its kind, then the size of what follows.
struct RecordHeader {
    uint8_t stream;
    uint8_t padding[3];
    uint32_t size;
};
// A report far larger than any is sent in records of at most this much.
constexpr size_t kMaxRecord = 1 << 20;

}  // namespace

bool writeToFrontEnd(WalkerStream stream, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size() || at == 0; at += kMaxRecord) {
        const size_t size = std::min(kMaxRecord, bytes.size() - at);
        RecordHeader header = {static_cast<uint8_t>(stream), {}, static_cast<uint32_t>(size)};
        struct iovec iov[2] = {{&header, sizeof(header)},
                               {const_cast<char*>(bytes.data() + at), size}};
        if (writeAll(STDOUT_FILENO, iov, 2) != 0) return false;
        if (bytes.empty()) break;
    }
    return true;
}

bool takeWalkerRecords(std::string* pending,
                       const std::function<void(WalkerStream, const std::string&)>& take) {
    size_t at = 0;
    while (pending->size() - at >= sizeof(RecordHeader)) {
        RecordHeader header;
        memcpy(&header, pending->data() + at, sizeof(header));
        if ((header.stream != static_cast<uint8_t>(WalkerStream::kOutput) &&
             header.stream != static_cast<uint8_t>(WalkerStream::kError)) ||
            header.size > kMaxRecord) {
            return false;
        }
        if (pending->size() - at - sizeof(header) < header.size) break;
        take(static_cast<WalkerStream>(header.stream),
             pending->substr(at + sizeof(header), header.size));
        at += sizeof(header) + header.size;
    }
    pending->erase(0, at);
    return true;
}

FileHandOff::~FileHandOff() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mFailure) mFailure = "stopped";
        mChanged.notify_all();
    }
    // A walk held in a send to a parser that has gone is let go: the front end has closed the
    // file socket's other end.
    if (mWalker.joinable()) mWalker.join();
}

std::unique_ptr<FileHandOff> FileHandOff::start(const WalkerDescriptors& given,
                                                const std::vector<std::string>& paths, Links links,
                                                const ProbeParserOptions& parser,
                                                std::optional<FileIdentity> passOver) {
    Granted own;
    own.sockets = {given.files, given.control};
    own.writes = {STDOUT_FILENO, STDERR_FILENO};
    enterPolicy(ProcessPolicy::kWalker, own, "quendra: probe: walker", parser.verbose);
    std::unique_ptr<FileHandOff> handOff(new FileHandOff());
    handOff->mFiles = given.files;
    handOff->mReports.reset(given.reports);
    handOff->mControl = given.control;
    handOff->mTimeout = parser.timeout;
    handOff->mParserJobs = std::max(1u, parser.jobs);
    handOff->mBatch.emplace(handOff->mFiles);
    FileHandOff* self = handOff.get();
    handOff->mWalker =
            std::thread([self, paths, links, passOver] { self->walk(paths, links, passOver); });
    return handOff;
}

void FileHandOff::walk(std::vector<std::string> paths, Links links,
                       std::optional<FileIdentity> passOver) {
    // A parser that has gone shows as a failed send, not as a signal that ends the walker.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    DirectoryWalk files(std::move(paths), links, passOver);
    uint64_t sequence = 0;
    bool parserThere = true;
    while (std::optional<FoundFile> found = files.next()) {
        Pending pending = {++sequence, found->path, found->error};
        {
            std::unique_lock<std::mutex> lock(mLock);
            if (mPending.size() >= kMaxPending) {
                lock.unlock();
                {
                    // What is waited for must be on its way; the reporting side may be
                    // sending the batch too, after a report.
                    std::lock_guard<std::mutex> sending(mSending);
                    parserThere = sendBatch();
                }
                lock.lock();
                mChanged.wait(lock, [&] { return mPending.size() < kMaxPending || mFailure; });
            }
            if (mFailure || !parserThere) break;
            mPending.push_back(pending);
            mFound = sequence;
            mChanged.notify_all();
        }
        if (pending.error) continue;
        {
            std::lock_guard<std::mutex> sending(mSending);
            parserThere = mBatch->add(sequence, found->path, std::move(found->fd), found->fromWalk);
            keepSent(*mBatch);
            if (parserThere && parserMayBeIdle()) parserThere = sendBatch();
        }
        // A report taken while the batch was held here, after which the parser may be idle,
        // could not have the batch sent: it is sent now, before the walk may stall in a slow
        // folder while the reporting side waits for a file in it.
        if (parserThere && takeSendWanted()) {
            std::lock_guard<std::mutex> sending(mSending);
            parserThere = sendBatch();
        }
        if (!parserThere) break;
    }
    {
        std::lock_guard<std::mutex> sending(mSending);
        if (parserThere) sendBatch();
        mSendsEnded = true;
    }
    std::lock_guard<std::mutex> lock(mLock);
    mWalked = true;
    mChanged.notify_all();
}

bool FileHandOff::sendBatch() {
    const bool sent = mBatch->send();
    keepSent(*mBatch);
    return sent;
}

bool FileHandOff::takeSendWanted() {
    std::lock_guard<std::mutex> keeping(mKeeping);
    return std::exchange(mSendWanted, false);
}

void FileHandOff::keepSent(FileSender& sender) {
    std::vector<SentFile> sent = sender.takeSent();
    if (sent.empty()) return;
    {
        std::lock_guard<std::mutex> keeping(mKeeping);
        for (SentFile& file : sent) mInFlight.push_back(std::move(file));
        mInFlightCount = mInFlight.size();
    }
    // Each file handed over may have the parser say a bounded amount more on its standard error.
    WalkerMessage handed;
    handed.type = WalkerMessage::Type::kHanded;
    handed.count = mHanded += sent.size();
    tell(handed);
}

bool FileHandOff::tell(const WalkerMessage& message) {
    std::lock_guard<std::mutex> telling(mTelling);
    return sendWalkerMessage(mControl, message);
}

void FileHandOff::sayProgress(uint64_t done) {
    WalkerMessage progress;
    progress.done = done;
    progress.count = found();
    tell(progress);
}

uint64_t FileHandOff::found() const {
    std::lock_guard<std::mutex> lock(mLock);
    return mFound;
}

void FileHandOff::fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mLock);
    if (!mFailure) mFailure = why;
    mChanged.notify_all();
}

std::string FileHandOff::parserEnd() {
    WalkerMessage gone;
    gone.type = WalkerMessage::Type::kParserGone;
    std::optional<WalkerMessage> answer;
    {
        std::lock_guard<std::mutex> telling(mTelling);
        if (sendWalkerMessage(mControl, gone)) answer = readWalkerMessage(mControl);
    }
    if (!answer || answer->type != WalkerMessage::Type::kParserEnded) return "the parser ended";
    ChildEnd end;
    end.signal = static_cast<int>(answer->done);
    end.status = static_cast<int>(answer->count);
    return end.describe("the parser");
}

bool FileHandOff::replaceParser(uint64_t given) {
    WalkerMessage message;
    message.type = WalkerMessage::Type::kEndParser;
    if (!tell(message)) return false;
    // The front end takes what is queued for the old parser meanwhile, so that a send the walk
    // is held in goes through; from now on nothing is sent until the new parser is there.
    std::lock_guard<std::mutex> sending(mSending);
    android::base::unique_fd reports;
    {
        std::lock_guard<std::mutex> telling(mTelling);
        message.type = WalkerMessage::Type::kReady;
        if (!sendWalkerMessage(mControl, message)) return false;
        std::optional<WalkerMessage> answer = readWalkerMessage(mControl, &reports);
        if (!answer || answer->type != WalkerMessage::Type::kParserStarted || reports < 0) {
            return false;
        }
    }
    mReports = std::move(reports);
    // Every file after |given| that the old parser took, handed again in order, ahead of the
    // batch the walk is filling.
    std::deque<SentFile> again;
    {
        std::lock_guard<std::mutex> keeping(mKeeping);
        again.swap(mInFlight);
        mInFlightCount = 0;
    }
    FileSender resend(mFiles);
    bool sent = true;
    for (SentFile& file : again) {
        if (file.sequence <= given) continue;
        // The old parser read through the same open file: the new one starts at its start. (A
        // FIFO's bytes it took are gone with it.)
        lseek(file.fd, 0, SEEK_SET);
        sent = sent && resend.add(file.sequence, file.path, std::move(file.fd), file.fromWalk);
    }
    sent = sent && resend.send();
    keepSent(resend);
    return sent;
}

std::optional<FileReport> FileHandOff::reportOf(const Pending& pending, bool* late) {
    // The deadline counts from when this is the report due next: the parser has had the file
    // since then at least, its workers taking files in order.
    const Deadline deadline = Deadline::fromTimeout(mTimeout);
    Result<std::optional<ReportRecord>> read = readReportRecord(mReports, deadline, late);
    if (*late) return std::nullopt;
    if (!read) {
        fail(read.reason());
        return std::nullopt;
    }
    if (!*read) {
        fail(parserEnd());
        return std::nullopt;
    }
    const ReportRecord& record = **read;
    if (record.sequence != pending.sequence) {
        fail(
                format("the parser sent a report for file %llu, not for the next one handed over "
                       "(%llu)",
                       static_cast<unsigned long long>(record.sequence),
                       static_cast<unsigned long long>(pending.sequence)));
        return std::nullopt;
    }
    Result<FileReport> decoded = decodeReport(record.bytes);
    if (!decoded) {
        fail("the parser sent " + decoded.reason());
        return std::nullopt;
    }
    return std::move(*decoded);
}

std::optional<FileReport> FileHandOff::nextReport() {
    Pending pending;
    {
        std::unique_lock<std::mutex> lock(mLock);
        mChanged.wait(lock, [&] { return !mPending.empty() || mWalked || mFailure; });
        if (mFailure || mPending.empty()) return std::nullopt;
        pending = std::move(mPending.front());
        mPending.pop_front();
        mChanged.notify_all();
    }
    FileReport report;
    bool late = false;
    if (pending.error) {
        report.error = *pending.error;
    } else if (std::optional<FileReport> parsed = reportOf(pending, &late)) {
        report = std::move(*parsed);
    } else if (late) {
        report.error = "cannot probe: " + Deadline::fromTimeout(mTimeout).reason();
        if (!replaceParser(pending.sequence)) {
            fail("the parser could not be replaced after " + quotedName(pending.path) + " took " +
                 "longer than --timeout");
        }
    } else {
        return std::nullopt;
    }
    bool idle;
    {
        std::lock_guard<std::mutex> keeping(mKeeping);
        if (!pending.error) {
            // Its file is not wanted again.
            while (!mInFlight.empty() && mInFlight.front().sequence <= pending.sequence) {
                mInFlight.pop_front();
            }
            mInFlightCount = mInFlight.size();
        }
        // Said before the batch's lock is tried, and under the lock the walker looks under:
        // where the try fails because the walker holds the batch, the walker looks once it
        // lets the batch go, and finds it said. Said after a failed try, it could come once
        // the walker had looked and walked on.
        idle = parserMayBeIdle();
        mSendWanted = mSendWanted || idle;
    }
    if (idle) {
        std::unique_lock<std::mutex> sending(mSending, std::try_to_lock);
        // A parser gone is found by the walker's next send, and by the next report.
        if (sending && !mSendsEnded) {
            takeSendWanted();
            sendBatch();
        }
    }
    report.path = pending.path;
    return report;
}

}  // namespace quendra_tool
