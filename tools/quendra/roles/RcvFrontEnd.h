// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ByteSink.h"
#include "InputFile.h"
#include "RcvParser.h"
#include "Result.h"

namespace quendra_tool {

// Where rcv's writer puts the file, opened before the input is read: the sink, the descriptors it
// is written through, and the folder it names files in to take the target's place (-1: none).
struct RcvOutput {
    ByteSink* sink = nullptr;
    std::vector<int> writes;
    int folder = -1;
};

// What the writer wrote: every frame record the parser sent, under the library's header; and
// where the input ends short of its NUMFRAMES (an RCV file cut at a record's end), why.
struct RcvWritten {
    uint32_t frames = 0;
    std::optional<std::string> cut;
};

// rcv as the platform reads media: the front end holds the input and the output and becomes the
// writer, and the parser (RcvParser.h, a child) gets the input's descriptor, a pipe for the frame
// records, a socket back and the memory the frames cross in (FrameStream.h). The writer trusts
// nothing the parser sends: each record is checked before it is written, and the header is made
// by the library from what the writer counted. Its own sandbox (the writer policy) lets it write
// its output and name files in the output's folder only.
//
// Writes |input|'s track to |output| (the library's header untouched where |libraryHeader|),
// calling |onRun| with the count of each run of frames written. Says why not in one phrase that
// names the input, of the kind of failure it is.
Result<RcvWritten> writeThroughParser(const InputFile& input, const RcvParserOptions& options,
                                      const RcvOutput& output, bool libraryHeader,
                                      const std::function<void(uint32_t)>& onRun);

}  // namespace quendra_tool
