// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/unique_fd.h>
#include <stddef.h>
#include <stdint.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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

  private:
    int mSocket;
    uint64_t mSent = 0;
    std::string mMessage;
    std::vector<android::base::unique_fd> mFds;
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
// The next report, nothing where the stream ends first (the parser has gone), or why the report
// cannot be taken (larger than kMaxReportSize).
Result<std::optional<ReportRecord>> readReportRecord(int socket);

}  // namespace quendra_tool
