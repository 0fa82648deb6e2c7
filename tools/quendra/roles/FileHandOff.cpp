// SPDX-License-Identifier: Apache-2.0
#include "FileHandOff.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "Bounds.h"
#include "HandOffWire.h"
#include "ReportWire.h"
#include "SandboxEntry.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// Files found and not yet reported: the walker waits beyond this many.
constexpr size_t kMaxPending = 4096;

}  // namespace

FileHandOff::~FileHandOff() {
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mFailure) mFailure = "stopped";
        mChanged.notify_all();
    }
    // Whatever the parser is doing, nothing more is wanted of it.
    if (mParser) mParser->kill();
    if (mWalker.joinable()) mWalker.join();
}

Result<std::unique_ptr<FileHandOff>> FileHandOff::start(const std::vector<std::string>& paths,
                                                        Links links,
                                                        const ProbeParserOptions& parser,
                                                        std::optional<FileIdentity> passOver) {
    using Started = Result<std::unique_ptr<FileHandOff>>;
    Result<ProbeParserLink> link = startLinkedProbeParser(parser);
    if (!link) return Started::failure(link.reason(), link.kind());
    android::base::unique_fd walkerFiles = std::move(link->files);
    android::base::unique_fd frontReports = std::move(link->reports);

    std::unique_ptr<FileHandOff> handOff(new FileHandOff());
    handOff->mParser.emplace(std::move(link->parser));
    Granted own;
    own.sockets = {walkerFiles.get()};
    own.writes = {STDOUT_FILENO, STDERR_FILENO};
    own.peer = handOff->mParser->pid();
    enterPolicy(ProcessPolicy::kWalker, own, "quendra: probe: walker", parser.verbose);
    handOff->mFiles = std::move(walkerFiles);
    handOff->mReports = std::move(frontReports);
    handOff->mParserJobs = std::max(1u, parser.jobs);
    handOff->mBatch.emplace(handOff->mFiles.get());
    handOff->mParser->showLog("quendra: probe: parser", kLogBytesPerFile);
    FileHandOff* self = handOff.get();
    handOff->mWalker =
            std::thread([self, paths, links, passOver] { self->walk(paths, links, passOver); });
    return handOff;
}

void FileHandOff::walk(std::vector<std::string> paths, Links links,
                       std::optional<FileIdentity> passOver) {
    // A parser that has gone shows as a failed send, not as a signal that ends the front end.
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
                    // What is waited for must be on its way; the front end may be sending the
                    // batch too, after a report.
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
        // Each file handed over may have the parser say this much more on its standard error.
        mParser->allowLog(kLogBytesPerFile);
        std::lock_guard<std::mutex> sending(mSending);
        parserThere = mBatch->add(sequence, found->path, std::move(found->fd), found->fromWalk);
        mHanded = mBatch->sent();
        if (parserThere && parserMayBeIdle()) parserThere = sendBatch();
        if (!parserThere) break;
    }
    {
        std::lock_guard<std::mutex> sending(mSending);
        if (parserThere) sendBatch();
        mBatch.reset();
        mFiles.reset();  // the end of the files, for the parser
    }
    std::lock_guard<std::mutex> lock(mLock);
    mWalked = true;
    mChanged.notify_all();
}

bool FileHandOff::sendBatch() {
    const bool sent = mBatch->send();
    mHanded = mBatch->sent();
    return sent;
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

std::optional<FileReport> FileHandOff::reportOf(const Pending& pending) {
    Result<std::optional<ReportRecord>> read = readReportRecord(mReports);
    if (!read) {
        fail(read.reason());
        return std::nullopt;
    }
    if (!*read) {
        fail(mParser->wait().describe("the parser"));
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
    if (pending.error) {
        report.error = *pending.error;
    } else if (std::optional<FileReport> parsed = reportOf(pending)) {
        report = std::move(*parsed);
        ++mReported;
        if (parserMayBeIdle()) {
            std::unique_lock<std::mutex> sending(mSending, std::try_to_lock);
            // A parser gone is found by the walker's next send, and by the next report.
            if (sending && mBatch) sendBatch();
        }
    } else {
        return std::nullopt;
    }
    report.path = pending.path;
    return report;
}

}  // namespace quendra_tool
