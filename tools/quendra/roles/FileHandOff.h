// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/unique_fd.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Child.h"
#include "DirectoryWalk.h"
#include "HandOffWire.h"
#include "ProbeParser.h"
#include "ProbeReport.h"
#include "Result.h"

namespace quendra_tool {

// probe as the platform reads media: the process that finds and opens the files is not the one
// that parses them. The front end walks the paths, opens each file and hands its descriptor over
// a socket to the parser (ProbeParser.h, a child), which reads each file alone, from the
// descriptor it was given, in a sandbox that opens no file at all (Android's media extractors get
// a file the same way, from the process that opened it), and sends back what it found as a typed
// report (HandOffWire.h). The front end checks each report is for the file it handed over next,
// adds the path and the library's answers itself, and alone writes the output. Its own sandbox
// (the walker policy) lets it read and nothing else.
//
// The socket holds only so many files: the walker waits while the parser is behind, so the walk
// costs memory in the size of the folder being listed, however many files there are. Files go
// in batches while the parser is busy, and each at once while it may have a worker with nothing
// to do: fewer files handed over and not yet reported than it has workers. Then the walker sends
// a file as soon as it is opened, and the front end, on taking a report, sends what the walker
// has gathered (while the walk stalls on a large or slow folder, say).
class FileHandOff {
  public:
    ~FileHandOff();
    FileHandOff(const FileHandOff&) = delete;
    FileHandOff& operator=(const FileHandOff&) = delete;

    // Starts the parser with |parser|'s options, enters the walker's sandbox and starts walking
    // |paths| (DirectoryWalk's |links| and |passOver|). Says why where the parser cannot be
    // started.
    static Result<std::unique_ptr<FileHandOff>> start(
            const std::vector<std::string>& paths, Links links, const ProbeParserOptions& parser,
            std::optional<FileIdentity> passOver = std::nullopt);

    // The report of the next file the walk found, in the walk's order (one that could not be
    // opened is reported by the front end itself), or nothing at the end or once the parser has
    // failed (failure() says how).
    std::optional<FileReport> nextReport();
    const std::optional<std::string>& failure() const { return mFailure; }
    // How many files the walk has found so far.
    uint64_t found() const;

  private:
    struct Pending {
        uint64_t sequence;
        std::string path;
        std::optional<std::string> error;  // reported by the front end, not handed over
    };

    FileHandOff() = default;
    void walk(std::vector<std::string> paths, Links links, std::optional<FileIdentity> passOver);
    // The parser's report of |pending|, checked, or nothing once it has failed.
    std::optional<FileReport> reportOf(const Pending& pending);
    void fail(const std::string& why);
    bool parserMayBeIdle() const { return mHanded - mReported < mParserJobs; }
    // Sends the batch, under |mSending|: false once the parser has gone.
    bool sendBatch();

    std::optional<Child> mParser;
    android::base::unique_fd mFiles;    // SOCK_SEQPACKET: descriptors, to the parser
    android::base::unique_fd mReports;  // SOCK_STREAM: reports, from the parser

    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<Pending> mPending;
    bool mWalked = false;
    uint64_t mFound = 0;
    std::optional<std::string> mFailure;
    std::thread mWalker;

    unsigned mParserJobs = 1;
    std::atomic<uint64_t> mHanded{0};    // files sent to the parser
    std::atomic<uint64_t> mReported{0};  // of them, those whose reports were taken
    // The batch the walker fills, which either side may send. The front end only tries the
    // lock: the walker may be held in a send, waiting for the parser, which may wait for the
    // front end to take its reports.
    std::mutex mSending;
    std::optional<FileSender> mBatch;
};

}  // namespace quendra_tool
