// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "Result.h"

namespace quendra_tool {

// Where a reader's bytes come from: an input file, or memory in a fuzz target or a test. The
// first bytes may be looked at before a reader is chosen (peek()), and are read again after.
class ByteSource {
  public:
    virtual ~ByteSource() = default;

    // Up to |size| bytes into |buffer|: how many (0 at the end), or -errno.
    ssize_t readBytes(void* buffer, size_t size);
    // The same, with the reason in words.
    Result<size_t> read(void* buffer, size_t size);
    // Up to |size| bytes from where the source stands, which the next reads give again: fewer
    // at the end, or why none could be read.
    Result<std::vector<uint8_t>> peek(size_t size);
    // Moves as lseek() does: where the source stands then, or -errno (-ESPIPE where it cannot).
    int64_t seek(int64_t offset, int whence);

    virtual bool seekable() const { return false; }
    // The whole input's size, or -1 where it is not known.
    virtual int64_t size() const { return -1; }
    // A failed read's -errno in words.
    virtual std::string reason(ssize_t error) const;

  protected:
    virtual ssize_t readSome(void* buffer, size_t size) = 0;
    virtual int64_t seekTo(int64_t /*offset*/, int /*whence*/) { return -ESPIPE; }

  private:
    std::vector<uint8_t> mPeeked;  // bytes peek() read, not yet read again
    size_t mPeekedAt = 0;
};

}  // namespace quendra_tool
