// SPDX-License-Identifier: Apache-2.0
#include "WriteAll.h"

#include <errno.h>
#include <stddef.h>

namespace quendra_tool {

// Calls writev until every buffer is out, moving the entries of |iov| past what was taken, so the
// caller's array is used up afterwards.
int writeAll(int fd, struct iovec* iov, int count) {
    while (count > 0) {
        if (iov->iov_len == 0) {
            ++iov, --count;
            continue;
        }
        const ssize_t n = writev(fd, iov, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A short write may end inside a buffer: 5 bytes taken from buffers of 3 and 4 leave 2.
        for (size_t left = static_cast<size_t>(n); left > 0;) {
            const size_t step = left < iov->iov_len ? left : iov->iov_len;
            iov->iov_base = static_cast<char*>(iov->iov_base) + step;
            iov->iov_len -= step;
            left -= step;
            if (iov->iov_len == 0) ++iov, --count;
        }
    }
    return 0;
}

}  // namespace quendra_tool
