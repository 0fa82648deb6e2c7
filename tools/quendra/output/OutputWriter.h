// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include "BufferedWriter.h"
#include "ByteSink.h"

namespace quendra_tool {

// What the process that writes an output is handed, and all it is handed of it: the descriptor
// the bytes go through, where the output starts in it (a descriptor shared with the shell,
// /dev/stdout, may stand past 0), and whether the file's blocks are reserved ahead of the writes
// (a scratch file; never a device or a FIFO). The output's name, its folder, its mode and its
// place are the front end's (OutputFile.h).
struct OutputWrites {
    int fd = -1;
    off_t origin = 0;
    bool reserve = false;
};

// The writes of an output, for a process that holds only OutputWrites: rcv's writer.
class OutputWriter : public ByteSink {
  public:
    OutputWriter() = default;
    explicit OutputWriter(const OutputWrites& writes);

    void write(const void* data, size_t size) override { mWriter.write(data, size); }
    void writeGathered(const struct iovec* iov, size_t count) override {
        mWriter.writeGathered(iov, count);
    }
    void writeAt(off_t offset, const void* data, size_t size) override {
        mWriter.writeAt(offset, data, size);
    }
    bool failed() const override { return mWriter.error() != 0; }
    uint64_t written() const override { return mWriter.written(); }

    // Writes out what the buffer holds: 0, or the errno of the first write that failed.
    int finish();

  private:
    BufferedWriter mWriter;
};

}  // namespace quendra_tool
