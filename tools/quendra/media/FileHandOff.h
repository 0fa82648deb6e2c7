#pragma once

#include <android-base/unique_fd.h>
#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DirectoryWalk.h"
#include "Result.h"
#include "Sandbox.h"

namespace quendra_tool {

// probe as the platform reads media: the process that finds and opens the files is not the one
// that parses them. The walker walks the paths, opens each file and hands its descriptor over a
// socket to the parser, which reads each file alone, from the descriptor it was given, in a
// sandbox that opens no file at all (Android's media extractors get a file the same way, from
// the process that opened it). The walker's own sandbox lets it read and nothing else.
//
// The socket holds only so many files: the walker waits while the parser is behind, so the walk
// costs memory in the size of the folder being listed, however many files there are.
class FileHandOff {
  public:
    ~FileHandOff();
    FileHandOff(const FileHandOff&) = delete;
    FileHandOff& operator=(const FileHandOff&) = delete;

    // Splits the process in two. start() returns only in the parser, with the hand-off to take
    // files from and what its sandbox could not do. The walker never returns: once the walk is
    // done it waits for the parser and ends as the parser ended (its status, or its signal).
    // Says why where the process cannot be split.
    // The walk follows links inside folders as |links| says.
    static Result<std::unique_ptr<FileHandOff>> start(const std::vector<std::string>& paths,
                                                      Links links, const FilePolicy& parserFiles,
                                                      SandboxReport* parserSandbox);

    // The next file the walker found, with its descriptor, or nothing at the end.
    std::optional<FoundFile> next();
    // How many files the walker had found when it handed over the last one taken.
    uint64_t found() const { return mFound; }

  private:
    explicit FileHandOff(android::base::unique_fd socket) : mSocket(std::move(socket)) {}

    android::base::unique_fd mSocket;
    uint64_t mFound = 0;
    std::string mMessage;  // the batch being taken, and where in it
    size_t mAt = 0;
    std::vector<android::base::unique_fd> mFds;
    size_t mNextFd = 0;
};

}  // namespace quendra_tool
