// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/uio.h>

namespace quendra_tool {

// Writes all of |iov| to |fd|, resuming after a short write or a signal. Returns 0 or the errno.
int writeAll(int fd, struct iovec* iov, int count);

}  // namespace quendra_tool
