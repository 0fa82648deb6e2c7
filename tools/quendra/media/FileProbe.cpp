// SPDX-License-Identifier: Apache-2.0
#include "FileProbe.h"

#include <malloc.h>

#include "MediaInput.h"

namespace quendra_tool {

// Sets process-wide heap bounds, and separately turns one byte source into a report, whether or
// not a reader opens it.
void boundAllocatorForProbing() {
    constexpr int kMappedFrom = 4 << 20;
    constexpr int kKeptAtTop = 1 << 20;
    constexpr int kHeapPad = 2 << 20;  // grown by, and kept free atop, when trimmed
    // Setting this by hand also stops glibc from moving the threshold as mapped blocks are freed.
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
    mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
    mallopt(M_TOP_PAD, kHeapPad);
}

FileReport probeSource(ByteSource& source, const std::string& path, const Deadline& deadline) {
    Result<std::unique_ptr<MediaInput>> input =
            openMediaInput(source, path, deadline, InputUse::kProbe);
    // With no reader to ask, the reason itself becomes the report.
    if (!input) return unreadableReport(path, input.reason());
    return (*input)->probe(path);
}

}  // namespace quendra_tool
