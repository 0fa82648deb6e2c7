// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace quendra_tool {

// Where a writer's bytes go: an output file, or memory in a fuzz target. Writes do not fail one
// by one: the first error is kept, failed() says so, and what follows is dropped.
class ByteSink {
  public:
    virtual ~ByteSink() = default;

    virtual void write(const void* data, size_t size) = 0;
    // The buffers of |iov| in order, in as few writes as the sink can.
    virtual void writeGathered(const struct iovec* iov, size_t count) {
        for (size_t i = 0; i < count; ++i) write(iov[i].iov_base, iov[i].iov_len);
    }
    // Rewrites |size| bytes at |offset|, at or before what write() has written.
    virtual void writeAt(off_t offset, const void* data, size_t size) = 0;
    virtual bool failed() const = 0;
    virtual uint64_t written() const = 0;
};

}  // namespace quendra_tool
