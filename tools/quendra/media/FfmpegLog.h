#pragma once

namespace quendra_tool {

// FFmpeg's own log: silent, or with |show| on stderr, each line as printableMessage() writes it,
// since a demuxer's message may quote any byte of the file it reads.
void showFfmpegLog(bool show);

}  // namespace quendra_tool
