// SPDX-License-Identifier: Apache-2.0
#include "ProbeReport.h"

namespace quendra_tool {

// Adds one file to the running counts; a track whose miss or DivX answer is unset still counts
// among the tracks.
void Totals::add(const FileReport& file) {
    ++files;
    if (file.error || file.problem) ++failed;
    for (const TrackReport& track : file.tracks) {
        ++tracks;
        if (track.miss.value_or(false)) ++misses;
        if (track.divxSupported) ++(*track.divxSupported ? divxSupported : divxRefused);
    }
}

}  // namespace quendra_tool
