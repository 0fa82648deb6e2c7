// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/unique_fd.h>
#include <stdint.h>
#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DirectoryWalk.h"
#include "ProbeReport.h"
#include "Result.h"
#include "Sandbox.h"

namespace quendra_tool {

// A file the walker handed to the parser, with the walk's count of files found, this one
// included, by which its report comes back.
struct HandedFile {
    uint64_t sequence = 0;
    FoundFile file;
};

// probe as the platform reads media: the process that finds and opens the files is not the one
// that parses them. The front end walks the paths, opens each file and hands its descriptor over
// a socket to the parser (ParserProcess.h), which reads each file alone, from the descriptor it
// was given, in a sandbox that opens no file at all (Android's media extractors get a file the
// same way, from the process that opened it), and sends back what it found as a typed report.
// The front end checks each report is for the file it handed over next, adds the path and the
// library's answers itself, and alone writes the output. Its own sandbox (the walker policy)
// lets it read and nothing else.
//
// The socket holds only so many files: the walker waits while the parser is behind, so the walk
// costs memory in the size of the folder being listed, however many files there are.
class FileHandOff {
  public:
    ~FileHandOff();
    FileHandOff(const FileHandOff&) = delete;
    FileHandOff& operator=(const FileHandOff&) = delete;

    // Splits the process in two, and returns in both: inParser() says which. The front end has
    // started walking |paths| (DirectoryWalk's |links| and |passOver|). Says why where the
    // process cannot be split.
    static Result<std::unique_ptr<FileHandOff>> start(
            const std::vector<std::string>& paths, Links links,
            std::optional<FileIdentity> passOver = std::nullopt);

    bool inParser() const { return mParser == 0; }
    // What the sandbox of this process could not do.
    const SandboxReport& sandbox() const { return mSandbox; }

    // The parser's side: the next file handed over, or nothing at the end; and its report.
    std::optional<HandedFile> next();
    bool sendReport(uint64_t sequence, const FileReport& report);

    // The front end's side: the report of the next file the walk found, in the walk's order
    // (one that could not be opened is reported by the front end itself), or nothing at the end
    // or once the parser has failed (failure() says how).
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
    bool readReport(uint64_t* sequence, std::string* bytes);
    void fail(const std::string& why);

    pid_t mParser = -1;
    SandboxReport mSandbox;
    android::base::unique_fd mFiles;    // SOCK_SEQPACKET: descriptors, to the parser
    android::base::unique_fd mReports;  // SOCK_STREAM: reports, from the parser
    android::base::unique_fd mParserLog;

    // The parser's side.
    std::string mMessage;  // the batch being taken, and where in it
    size_t mAt = 0;
    std::vector<android::base::unique_fd> mFds;
    size_t mNextFd = 0;

    // The front end's side.
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::deque<Pending> mPending;
    bool mWalked = false;
    uint64_t mFound = 0;
    std::optional<std::string> mFailure;
    std::thread mWalker;
    std::thread mLogReader;
};

}  // namespace quendra_tool
