// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/unique_fd.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "ByteSink.h"
#include "OutputWriter.h"
#include "Result.h"

namespace quendra_tool {

// Writes |text| to standard output at once, unbuffered, so that a line the library logs on
// stderr stands next to the answer it belongs to. A write that fails (a full disk, a closed
// descriptor, a reader gone with SIGPIPE ignored) throws Failure: "cannot write to standard
// output: REASON", status 1.
void emit(const std::string& text);

// Keeps descriptors 0, 1 and 2 taken for the life of the process. A standard output that was
// closed (`>&-`) then stays failing, with EBADF, instead of becoming the next file opened.
void holdStandardDescriptors();

// Why standard output cannot take a binary file that "-" names: it is a terminal, which would
// show the bytes as garbage and may act on them; or nothing.
std::optional<std::string> binaryOutputRefused();

// Whether standard output cannot go back: a pipe, a socket, or a file opened to append.
bool standardOutputIsStream();

// Standard output as a pipe for a writer that goes back (rcv, whose frame count goes into the
// header at the end): the bytes are made whole in a scratch file that has no name, in $TMPDIR
// (or /tmp), and copied to the pipe only once they are, so that a reader never gets a header
// that says another count than the file has.
class PipedOutput : public ByteSink {
  public:
    Result<void> open();
    void write(const void* data, size_t size) override;
    void writeAt(off_t offset, const void* data, size_t size) override;
    bool failed() const override { return mError != 0; }
    uint64_t written() const override { return mWritten; }
    // Copies the whole file to standard output, or says why not: what this process wrote, or
    // another through writes(), which has ended.
    Result<void> commit();
    // What a process that only writes the output is handed: the scratch file alone.
    OutputWrites writes() const {
        OutputWrites writes;
        writes.fd = mFd.get();
        return writes;
    }

  private:
    android::base::unique_fd mFd;
    uint64_t mWritten = 0;
    int mError = 0;
};

}  // namespace quendra_tool
