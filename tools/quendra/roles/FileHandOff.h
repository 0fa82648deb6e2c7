// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/unique_fd.h>
#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DirectoryWalk.h"
#include "HandOffWire.h"
#include "ProbeParser.h"
#include "ProbeReport.h"

namespace quendra_tool {

// What probe's walker is handed, kept at these numbers: the socket it hands files to the parser
// on, the one the parser's reports come back on, and the one it and the front end talk on
// (WalkerMessage, HandOffWire.h). Its standard output is a pipe the front end copies to the
// user's, its standard error one the front end shows.
struct WalkerDescriptors {
    int files = -1;
    int reports = -1;
    int control = -1;
};

// What the walker writes for the front end on its standard output, in the order it writes it:
// the report's bytes, and a failed file's line for standard error, each a record of its kind and
// size, so that the front end puts each where it belongs, in order, beside its progress line.
enum class WalkerStream : uint8_t { kOutput = 1, kError = 2 };
// Writes |bytes| to the front end: false where it has gone.
bool writeToFrontEnd(WalkerStream stream, const std::string& bytes);
// Takes the records out of what the front end has read so far (|*pending|, from which they are
// removed), handing each to |take|: false where a record does not read.
bool takeWalkerRecords(std::string* pending,
                       const std::function<void(WalkerStream, const std::string&)>& take);

// probe as the platform reads media: the process that finds and opens the files is not the one
// that parses them. The walker (a child of the front end, ProbeFrontEnd.h) walks the paths, opens
// each file and hands its descriptor over a socket to the parser (ProbeParser.h, a new program
// image the front end starts), which reads each file alone, from the descriptor it was given, in
// a sandbox that opens no file at all (Android's media extractors get a file the same way, from
// the process that opened it), and sends back what it found as a typed report (HandOffWire.h).
// The walker checks each report is for the file it handed over next, adds the path and the
// library's answers itself, and writes the output to the front end. Its own sandbox (the walker
// policy) lets it read and nothing else.
//
// --timeout holds here, whatever the parser does: a report that has not come by the deadline
// (the file's timeout from when it is the next report due) is given up, the file reported with
// the reason, and the front end ends the parser and starts another, which is handed again every
// file the old one took with it; the walk goes on.
//
// The socket holds only so many files: the walker waits while the parser is behind, so the walk
// costs memory in the size of the folder being listed, however many files there are. Files go
// in batches while the parser is busy, and each at once while it may have a worker with nothing
// to do: fewer files handed over and not yet reported than it has workers. Then the walker sends
// a file as soon as it is opened, and on taking a report sends what the walk has gathered (while
// the walk stalls on a large or slow folder, say).
class FileHandOff {
  public:
    ~FileHandOff();
    FileHandOff(const FileHandOff&) = delete;
    FileHandOff& operator=(const FileHandOff&) = delete;

    // Enters the walker's sandbox and starts walking |paths| (DirectoryWalk's |links| and
    // |passOver|), for a parser of |parser|'s jobs and timeout.
    static std::unique_ptr<FileHandOff> start(const WalkerDescriptors& given,
                                              const std::vector<std::string>& paths, Links links,
                                              const ProbeParserOptions& parser,
                                              std::optional<FileIdentity> passOver);

    // The report of the next file the walk found, in the walk's order (one that could not be
    // opened, or that the parser did not report by the deadline, is reported here), or nothing
    // at the end or once the parser has failed (failure() says how).
    std::optional<FileReport> nextReport();
    const std::optional<std::string>& failure() const { return mFailure; }
    // How many files the walk has found so far.
    uint64_t found() const;
    // Tells the front end, for its progress line: |done| files reported.
    void sayProgress(uint64_t done);

  private:
    struct Pending {
        uint64_t sequence;
        std::string path;
        std::optional<std::string> error;  // reported by the walker, not handed over
    };

    FileHandOff() = default;
    void walk(std::vector<std::string> paths, Links links, std::optional<FileIdentity> passOver);
    // The parser's report of |pending|, checked, or nothing once it has failed; |late| where
    // the deadline passed first.
    std::optional<FileReport> reportOf(const Pending& pending, bool* late);
    void fail(const std::string& why);
    bool parserMayBeIdle() const { return mInFlightCount < mParserJobs; }
    // Sends the batch, under |mSending|: false once the parser has gone.
    bool sendBatch();
    // Whether the reporting side found the parser may be idle since this was last asked.
    bool takeSendWanted();
    // The files sent since the last call kept until their reports come back.
    void keepSent(FileSender& sender);
    // Has the front end end the parser, past the deadline on file |given|, and start another,
    // which is handed again every file after it that the old one took with it.
    bool replaceParser(uint64_t given);
    // How the parser ended, as the front end saw it.
    std::string parserEnd();
    bool tell(const WalkerMessage& message);

    int mFiles = -1;                    // SOCK_SEQPACKET: descriptors, to the parser
    android::base::unique_fd mReports;  // SOCK_STREAM: reports, from the parser
    int mControl = -1;                  // SOCK_SEQPACKET: to and from the front end
    std::mutex mTelling;                // one message at a time on |mControl|
    uint64_t mTimeout = 0;              // milliseconds; 0: none

    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<Pending> mPending;
    bool mWalked = false;
    uint64_t mFound = 0;
    std::optional<std::string> mFailure;
    std::thread mWalker;

    unsigned mParserJobs = 1;
    // The batch the walker fills, which either side may send. The reporting side only tries the
    // lock: the walker may be held in a send, waiting for the parser, which may wait for the
    // reports to be taken. Where it finds the parser may be idle, it says so (|mSendWanted|)
    // before it tries, and the walker looks once it lets the lock go (takeSendWanted).
    std::mutex mSending;
    std::optional<FileSender> mBatch;
    bool mSendsEnded = false;  // the walk has ended, and its files with it
    // The files handed over whose reports have not come: never held while sending.
    std::mutex mKeeping;
    std::deque<SentFile> mInFlight;
    std::atomic<size_t> mInFlightCount{0};
    bool mSendWanted = false;  // under |mKeeping|
    std::atomic<uint64_t> mHanded{0};
};

}  // namespace quendra_tool
