// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <algorithm>
#include <vector>

namespace quendra_tool {

// The times of a track's first packets, taken before the demuxer gave any of them one of its own
// (Matroska gives a block before 0 of a track in VFW form none): each such packet before the first
// known time is that time less the durations between, as far back as the durations are known. A
// track none of whose packets has a time keeps them all unknown. |unknown| is the demuxer's mark
// for a packet without a time.
inline std::vector<int64_t> timesBeforeFirstKnown(std::vector<int64_t> times,
                                                  const std::vector<int64_t>& durations,
                                                  int64_t unknown) {
    const auto firstKnown = std::find_if(times.begin(), times.end(),
                                         [unknown](int64_t time) { return time != unknown; });
    if (firstKnown == times.end()) return times;
    for (size_t i = static_cast<size_t>(firstKnown - times.begin()); i-- > 0;) {
        if (durations[i] <= 0) break;
        times[i] = times[i + 1] - durations[i];
    }
    return times;
}

}  // namespace quendra_tool
