// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/unique_fd.h>
#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "Deadline.h"
#include "Result.h"

namespace quendra_tool {

// probe's protocol between its two processes. The walker (the front end) hands each file it opened
// to the parser over a SOCK_SEQPACKET socket, and the parser sends each file's report back over a
// SOCK_STREAM socket, in the order the files came.
//
// Files go in batches, one message each (SOCK_SEQPACKET keeps each whole): for each file an entry
// header (the walk's count of files found, this one included, as its sequence; the path's size;
// whether the walk found it inside a folder) and its path, with the descriptors of the batch's
// files attached in order. A message a file would cost the walker a system call, and the parser a
// wake-up, for every file. A batch goes when it is full, when its first file has waited
// kBatchWait, when the walker is about to wait, at the end, and at once while the parser may
// have a worker with nothing to do (FileHandOff.h): batches save system calls only while the
// parser is busy.
//
// A report goes as its file's sequence, its size and its bytes (ReportWire.h), at most
// kMaxReportSize of them.

// The most a report may take: far more than any file's tracks (FFmpeg reads at most 1 000 streams
// of a file; a track's report is some 400 bytes), little for the front end to hold.
constexpr uint32_t kMaxReportSize = 1 << 20;

// A file as the walker handed it over, kept until its report comes back: a parser that is ended
// at a deadline takes the files it held with it, and a new one is handed them again.
struct SentFile {
    uint64_t sequence = 0;
    std::string path;
    android::base::unique_fd fd;
    bool fromWalk = false;
};

// A file as the parser is handed it.
struct HandedFile {
    uint64_t sequence = 0;
    std::string path;  // for its extension and to name it in messages; its end, where very long
    android::base::unique_fd fd;  // -1 where the message came without it
    bool fromWalk = false;        // found inside a folder, not named on the command line
};

// The walker's side: files collected into batches.
class FileSender {
  public:
    explicit FileSender(int socket) : mSocket(socket) {}

    // Adds a file, sending the batch first where it would not fit, or where its first file has
    // waited long enough: false once the parser has gone. The descriptor stays open until its
    // batch is sent.
    bool add(uint64_t sequence, const std::string& path, android::base::unique_fd fd,
             bool fromWalk);
    // Sends what is collected: false once the parser has gone.
    bool send();
    // How many files have gone in the batches sent.
    uint64_t sent() const { return mSent; }
    // The files sent since the last call, each with its descriptor, in order: the walker keeps
    // them until their reports come back.
    std::vector<SentFile> takeSent() { return std::move(mTaken); }

  private:
    int mSocket;
    uint64_t mSent = 0;
    std::string mMessage;
    std::vector<SentFile> mFiles;  // the batch's files, their descriptors open until it is sent
    std::vector<SentFile> mTaken;
    std::chrono::steady_clock::time_point mFirst;
};

// The parser's side: the files, one at a time.
class FileReceiver {
  public:
    explicit FileReceiver(int socket) : mSocket(socket) {}

    // The next file handed over, or nothing at the end (or once the walker has gone).
    std::optional<HandedFile> next();

  private:
    int mSocket;
    std::string mMessage;  // the batch being taken, and where in it
    size_t mAt = 0;
    std::vector<android::base::unique_fd> mFds;
    size_t mNextFd = 0;
};

// Sends |bytes| as the report of file |sequence|: false once the walker has gone.
bool sendReportRecord(int socket, uint64_t sequence, const std::string& bytes);

// A report as it came back.
struct ReportRecord {
    uint64_t sequence = 0;
    std::string bytes;
};
// The next report, nothing where the stream ends first (the parser has gone) or where |deadline|
// passes first (|*late| then says so), or why the report cannot be taken (larger than
// kMaxReportSize). The deadline holds whatever the parser sends: nothing, or a byte at a time.
Result<std::optional<ReportRecord>> readReportRecord(int socket, const Deadline& deadline = {},
                                                     bool* late = nullptr);

// What probe's walker tells the front end, and is told, on a SOCK_SEQPACKET socket of their own:
// how far the walk and the reports have got, for the progress line; how many files it has
// handed over, each of which may have the parser say a bounded amount more on its standard
// error; where a file has taken the parser past the deadline, that the parser is to be ended and
// a new one started, which the front end answers with kParserStarted, the new report socket's
// walker end attached (the file socket stays, and the walker hands the new parser the files the
// old one took with it); and where the parser's reports ended, how it ended. The front end says
// nothing but these answers.
struct WalkerMessage {
    enum class Type : uint32_t {
        kProgress = 1,   // |done| files reported, |count| found so far
        kHanded,         // |count| files handed over so far
        kEndParser,      // the parser is past the deadline: end it
        kReady,          // the walker sends nothing until kParserStarted
        kParserStarted,  // the front end's answer, with the report socket's walker end
        kParserGone,     // the parser's reports ended: how did it end?
        kParserEnded,    // the answer: |done| the signal that ended it, or 0, |count| its status
    };
    Type type = Type::kProgress;
    uint64_t done = 0;
    uint64_t count = 0;
};
bool sendWalkerMessage(int socket, const WalkerMessage& message, int fd = -1);
// The next message and the descriptor it carried (or -1), nothing where the other side has gone
// or the message does not read.
std::optional<WalkerMessage> readWalkerMessage(int socket, android::base::unique_fd* fd = nullptr);

}  // namespace quendra_tool
