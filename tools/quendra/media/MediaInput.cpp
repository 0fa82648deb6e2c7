// SPDX-License-Identifier: Apache-2.0
#include "MediaInput.h"

#include <algorithm>
#include <vector>

#include "FfmpegInput.h"
#include "RcvInput.h"

namespace quendra_tool {
namespace {

// One kind of input: how many of a file's first bytes tell it, whether they are its, and its way
// of opening one.
struct InputKind {
    size_t startSize;
    bool (*claims)(const uint8_t* start, size_t size);
    Result<std::unique_ptr<MediaInput>> (*open)(ByteSource& source, const std::string& name,
                                                const Deadline& deadline, InputUse use);
};

// The kinds, tried in order: the first whose claim the file's start meets reads it. FFmpeg's
// demuxers come last and claim every file, since their own probe decides what they read.
constexpr InputKind kInputKinds[] = {
        {kRcvStartSize, claimsRcv, openRcvInput},  // rcvfile/: the tool's own reader
        {0, claimsAnything, openFfmpegInput},      // ffmpeg/: FFmpeg's demuxers
};

}  // namespace

Result<std::unique_ptr<MediaInput>> openMediaInput(ByteSource& source, const std::string& name,
                                                   const Deadline& deadline, InputUse use) {
    size_t startSize = 0;
    for (const InputKind& kind : kInputKinds) startSize = std::max(startSize, kind.startSize);
    // Looked at without using the bytes up: the kind that takes the file gets them all.
    Result<std::vector<uint8_t>> start = source.peek(startSize);
    if (!start) return Result<std::unique_ptr<MediaInput>>::failure(start.reason());
    for (const InputKind& kind : kInputKinds) {
        if (kind.claims(start->data(), start->size())) {
            return kind.open(source, name, deadline, use);
        }
    }
    return Result<std::unique_ptr<MediaInput>>::failure("no reader takes it");
}

FileReport unreadableReport(const std::string& path, const std::string& reason) {
    FileReport report;
    report.path = path;
    report.error = "cannot probe: " + reason;
    return report;
}

}  // namespace quendra_tool
