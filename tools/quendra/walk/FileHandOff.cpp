// SPDX-License-Identifier: Apache-2.0
#include "FileHandOff.h"

#include <android-base/cmsg.h>
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "ParserLog.h"
#include "ParserProcess.h"
#include "ReportWire.h"
#include "Text.h"
#include "WriteAll.h"

namespace quendra_tool {
namespace {

// The files go over in batches, one message each (SOCK_SEQPACKET keeps each whole), with the
// descriptors of the batch's files attached in order: a message a file would cost the walker a
// system call, and the parser a wake-up, for every file. A batch goes when it is full, when its
// first file has waited kBatchWait, before the walker waits, and at the end.
struct EntryHeader {
    uint64_t sequence;  // the walk's count of files found, this one included
    uint32_t pathSize;
    uint8_t fromWalk;
};

// Each report comes back as its sequence, its size and its encoding (ReportWire.h).
struct ReportHeader {
    uint64_t sequence;
    uint32_t size;
};

// The parser needs a file's path only for its extension and to name the file in the lines
// FFmpeg logs: one longer than this (a tree far deeper than PATH_MAX) goes over as its end.
constexpr size_t kMaxPath = 60000;
constexpr size_t kMaxMessage = 64 << 10;  // well inside a socket's buffer
constexpr size_t kMaxFiles = 64;          // descriptors a message (the kernel takes 253)
constexpr std::chrono::milliseconds kBatchWait(2);
// Files found and not yet reported: the walker waits beyond this many.
constexpr size_t kMaxPending = 4096;
// The most a report may take: far more than any file's tracks (FFmpeg reads at most 1 000
// streams of a file; a track's report is some 400 bytes), little for the front end to hold.
constexpr uint32_t kMaxReport = 1 << 20;

std::string pathForParser(const std::string& path) {
    if (path.size() <= kMaxPath) return path;
    const size_t from = path.find('/', path.size() - kMaxPath + 3);
    return "..." + path.substr(from != std::string::npos ? from : path.size() - kMaxPath + 3);
}

class Batch {
  public:
    explicit Batch(int socket) : mSocket(socket) {}

    // Adds |found|, sending the batch first where it would not fit: false once the parser has
    // gone.
    bool add(uint64_t sequence, FoundFile found) {
        const size_t size = sizeof(EntryHeader) + found.path.size();
        if (mMessage.size() + size > kMaxMessage || mFds.size() == kMaxFiles) {
            if (!send()) return false;
        }
        if (mMessage.empty()) mFirst = std::chrono::steady_clock::now();
        EntryHeader header = {};
        header.sequence = sequence;
        header.pathSize = static_cast<uint32_t>(found.path.size());
        header.fromWalk = found.fromWalk ? 1 : 0;
        mMessage.append(reinterpret_cast<const char*>(&header), sizeof(header));
        mMessage += found.path;
        // The descriptor stays open until the batch is sent.
        mFds.push_back(std::move(found.fd));
        if (std::chrono::steady_clock::now() - mFirst >= kBatchWait) return send();
        return true;
    }

    bool send() {
        if (mMessage.empty()) return true;
        std::vector<int> fds;
        for (const android::base::unique_fd& fd : mFds) fds.push_back(fd.get());
        ssize_t sent;
        while ((sent = android::base::SendFileDescriptorVector(mSocket, mMessage.data(),
                                                               mMessage.size(), fds)) < 0 &&
               errno == EINTR) {
        }
        mMessage.clear();
        mFds.clear();
        return sent >= 0;  // a failed send: the parser has gone
    }

  private:
    int mSocket;
    std::string mMessage;
    std::vector<android::base::unique_fd> mFds;
    std::chrono::steady_clock::time_point mFirst;
};

bool readAll(int fd, void* data, size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

FileHandOff::~FileHandOff() {
    if (inParser()) return;
    {
        std::lock_guard<std::mutex> lock(mLock);
        if (!mFailure) mFailure = "stopped";
        mChanged.notify_all();
    }
    // Whatever the parser is doing, nothing more is wanted of it.
    if (mParser > 0) kill(mParser, SIGKILL);
    if (mWalker.joinable()) mWalker.join();
    if (mLogReader.joinable()) mLogReader.join();
    if (mParser > 0) waitForParser(mParser);
}

Result<std::unique_ptr<FileHandOff>> FileHandOff::start(const std::vector<std::string>& paths,
                                                        Links links,
                                                        std::optional<FileIdentity> passOver) {
    using Started = Result<std::unique_ptr<FileHandOff>>;
    int files[2], reports[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, files) != 0) {
        return Started::failure(std::string("cannot make a socket for the parser: ") +
                                strerror(errno));
    }
    android::base::unique_fd walkerFiles(files[0]), parserFiles(files[1]);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, reports) != 0) {
        return Started::failure(std::string("cannot make a socket for the parser: ") +
                                strerror(errno));
    }
    android::base::unique_fd frontReports(reports[0]), parserReports(reports[1]);
    ParserProcess parser = ParserProcess::start({parserFiles.get(), parserReports.get()});
    if (parser.pid < 0) return Started::failure(parser.problem);

    std::unique_ptr<FileHandOff> handOff(new FileHandOff());
    handOff->mParser = parser.pid;
    if (parser.pid == 0) {
        // The front end's ends were closed with everything else the parser was not given.
        const int closed[] = {walkerFiles.release(), frontReports.release()};
        (void)closed;
        Descriptors own;
        own.sockets = {parserFiles.get()};
        own.writes = {parserReports.get(), STDERR_FILENO};
        handOff->mSandbox = enterSandbox(ProcessPolicy::kParser, {}, own);
        handOff->mFiles = std::move(parserFiles);
        handOff->mReports = std::move(parserReports);
        return handOff;
    }
    parserFiles.reset();
    parserReports.reset();
    killParserOnSignals(parser.pid);
    Descriptors own;
    own.sockets = {walkerFiles.get()};
    own.writes = {STDOUT_FILENO, STDERR_FILENO};
    own.peer = parser.pid;
    FilePolicy walker;
    walker.readAnywhere = true;
    handOff->mSandbox = enterSandbox(ProcessPolicy::kWalker, walker, own);
    handOff->mFiles = std::move(walkerFiles);
    handOff->mReports = std::move(frontReports);
    handOff->mParserLog = std::move(parser.errorPipe);
    FileHandOff* self = handOff.get();
    handOff->mLogReader = startParserLog(self->mParserLog);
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
    Batch batch(mFiles);
    uint64_t sequence = 0;
    bool parserThere = true;
    while (std::optional<FoundFile> found = files.next()) {
        Pending pending = {++sequence, found->path, found->error};
        found->path = pathForParser(found->path);
        {
            std::unique_lock<std::mutex> lock(mLock);
            if (mPending.size() >= kMaxPending) {
                lock.unlock();
                parserThere = batch.send();  // what is waited for must be on its way
                lock.lock();
                mChanged.wait(lock, [&] { return mPending.size() < kMaxPending || mFailure; });
            }
            if (mFailure || !parserThere) break;
            mPending.push_back(pending);
            mFound = sequence;
            mChanged.notify_all();
        }
        if (!pending.error && !(parserThere = batch.add(sequence, std::move(*found)))) break;
    }
    if (parserThere) batch.send();
    mFiles.reset();  // the end of the files, for the parser
    std::lock_guard<std::mutex> lock(mLock);
    mWalked = true;
    mChanged.notify_all();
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

bool FileHandOff::readReport(uint64_t* sequence, std::string* bytes) {
    ReportHeader header;
    if (!readAll(mReports, &header, sizeof(header))) return false;
    if (header.size > kMaxReport) {
        fail(format("the parser sent a report of %u bytes (expected at most %u)", header.size,
                    kMaxReport));
        return false;
    }
    bytes->resize(header.size);
    if (!readAll(mReports, bytes->data(), bytes->size())) return false;
    *sequence = header.sequence;
    return true;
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
    if (!pending.error) {
        uint64_t sequence = 0;
        std::string bytes;
        if (!readReport(&sequence, &bytes)) {
            const int status = waitForParser(mParser);
            mParser = -1;
            fail(status > 128 ? format("the parser ended by signal %d (%s)", status - 128,
                                       strsignal(status - 128))
                              : format("the parser ended with status %d", status));
            return std::nullopt;
        }
        if (sequence != pending.sequence) {
            fail(
                    format("the parser sent a report for file %llu, not for the next one handed "
                           "over (%llu)",
                           static_cast<unsigned long long>(sequence),
                           static_cast<unsigned long long>(pending.sequence)));
            return std::nullopt;
        }
        Result<FileReport> decoded = decodeReport(bytes);
        if (!decoded) {
            fail("the parser sent " + decoded.reason());
            return std::nullopt;
        }
        report = std::move(*decoded);
    } else {
        report.error = *pending.error;
    }
    report.path = pending.path;
    return report;
}

std::optional<HandedFile> FileHandOff::next() {
    if (mAt == mMessage.size()) {
        mMessage.resize(kMaxMessage);
        mFds.clear();
        ssize_t got;
        while ((got = android::base::ReceiveFileDescriptorVector(
                        mFiles, mMessage.data(), mMessage.size(), kMaxFiles, &mFds)) < 0 &&
               errno == EINTR) {
        }
        if (got <= 0) return std::nullopt;  // the walk is done (or the walker is gone)
        mMessage.resize(static_cast<size_t>(got));
        mAt = 0;
        mNextFd = 0;
    }
    EntryHeader header;
    if (mMessage.size() - mAt < sizeof(header)) return std::nullopt;
    memcpy(&header, mMessage.data() + mAt, sizeof(header));
    mAt += sizeof(header);
    if (mMessage.size() - mAt < header.pathSize) return std::nullopt;
    HandedFile handed;
    handed.sequence = header.sequence;
    handed.file.path.assign(mMessage.data() + mAt, header.pathSize);
    mAt += header.pathSize;
    handed.file.fromWalk = header.fromWalk != 0;
    if (mNextFd < mFds.size()) handed.file.fd = std::move(mFds[mNextFd++]);
    if (handed.file.fd < 0) handed.file.error = "cannot probe: no descriptor";
    return handed;
}

bool FileHandOff::sendReport(uint64_t sequence, const FileReport& report) {
    std::string bytes = encodeReport(report);
    if (bytes.size() > kMaxReport) {
        FileReport tooLarge;
        tooLarge.container = report.container;
        tooLarge.error = format("cannot probe: it has %zu tracks, more than a report holds",
                                report.tracks.size());
        bytes = encodeReport(tooLarge);
    }
    ReportHeader header = {};
    header.sequence = sequence;
    header.size = static_cast<uint32_t>(bytes.size());
    struct iovec iov[2] = {{&header, sizeof(header)}, {bytes.data(), bytes.size()}};
    return writeAll(mReports, iov, 2) == 0;
}

}  // namespace quendra_tool
