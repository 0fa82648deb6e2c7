// SPDX-License-Identifier: Apache-2.0
#include "FileProbe.h"

#include <malloc.h>
#include <quendra.h>
#include <quendra_internal/DivX.h>

#include "LibraryLog.h"
#include "MediaInput.h"

namespace quendra_tool {

void askLibrary(TrackReport* track) {
    if (!track->codecId) return;
    LibraryLineCount logged;
    track->mime = android::FourCC2MIME(*track->codecId);
    track->miss = logged.lines() > 0;
    if (quendra_internal::isDivxCode(*track->codecId)) {
        track->divxSupported = android::isDivXSupported(*track->codecId);
        track->divxInputs = readDivxInputs();
    }
}

void askLibrary(FileReport* file) {
    for (TrackReport& track : file->tracks) askLibrary(&track);
}

void boundAllocatorForProbing() {
    constexpr int kMappedFrom = 4 << 20;
    constexpr int kKeptAtTop = 1 << 20;
    constexpr int kHeapPad = 2 << 20;  // grown by, and kept free atop, when trimmed
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
    mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
    mallopt(M_TOP_PAD, kHeapPad);
}

FileReport probeSource(ByteSource& source, const std::string& path, const Deadline& deadline) {
    Result<std::unique_ptr<MediaInput>> input =
            openMediaInput(source, path, deadline, InputUse::kProbe);
    if (!input) return unreadableReport(path, input.reason());
    return (*input)->probe(path);
}

}  // namespace quendra_tool
