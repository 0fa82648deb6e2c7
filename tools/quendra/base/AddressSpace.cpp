// SPDX-License-Identifier: Apache-2.0
#include "AddressSpace.h"

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace quendra_tool {

// Turns the room left under RLIMIT_AS into a number of workers: the limit less what is mapped now,
// divided by one default thread stack plus a fixed working set. With no limit, or when the limit
// or the usage cannot be read, |wanted| comes back unchanged.
unsigned workersTheAddressSpaceHolds(unsigned wanted) {
    constexpr uint64_t kWorkingSet = 16ull << 20;
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return wanted;
    unsigned long long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "re");
    const bool read = statm != nullptr && fscanf(statm, "%llu", &pages) == 1;
    if (statm != nullptr) fclose(statm);
    if (!read) return wanted;
    const uint64_t inUse = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    size_t stack = 8u << 20;
    pthread_attr_t defaults;
    if (pthread_getattr_default_np(&defaults) == 0) {
        pthread_attr_getstacksize(&defaults, &stack);
        pthread_attr_destroy(&defaults);
    }
    // Already over the limit counts as no room; the unsigned subtraction would wrap to a huge
    // value.
    const uint64_t room = limit.rlim_cur > inUse ? limit.rlim_cur - inUse : 0;
    const uint64_t fit = room / (stack + kWorkingSet);
    // 100 MiB of room with 8 MiB stacks gives 100 / 24 = 4. One worker is granted even when none
    // fits, so |wanted| must be at least 1.
    return static_cast<unsigned>(std::clamp<uint64_t>(fit, 1, wanted));
}

}  // namespace quendra_tool
