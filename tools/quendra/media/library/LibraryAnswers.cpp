// SPDX-License-Identifier: Apache-2.0
#include "LibraryAnswers.h"

#include <quendra.h>
#include <quendra_internal/DivX.h>

#include "DivxInputs.h"
#include "LibraryLog.h"

namespace quendra_tool {

void askLibrary(TrackReport* track) {
    if (!track->codecId) return;
    // Declared before the FourCC2MIME call and read right after it, so that lines logged by the
    // DivX calls below do not count as a miss.
    LibraryLineCount logged;
    track->mime = android::FourCC2MIME(*track->codecId);
    track->miss = logged.lines() > 0;
    // For any other code, both DivX fields stay as the caller left them.
    if (quendra_internal::isDivxCode(*track->codecId)) {
        track->divxSupported = android::isDivXSupported(*track->codecId);
        track->divxInputs = readDivxInputs();
    }
}

void askLibrary(FileReport* file) {
    for (TrackReport& track : file->tracks) askLibrary(&track);
}

}  // namespace quendra_tool
