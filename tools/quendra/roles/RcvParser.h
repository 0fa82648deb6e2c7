// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

#include "Child.h"
#include "Result.h"

namespace quendra_tool {

// What rcv's parser is handed, kept at these numbers: the input, opened by the front end; the
// pipe its frame records go to; the socket the writer says how far it has written on; and the
// memory the frames cross in (FrameStream.h).
struct RcvParserDescriptors {
    int input = -1;
    int frames = -1;
    int credits = -1;
    int ring = -1;
};

struct RcvParserOptions {
    std::string name;  // the input's, as given: its extension for the demuxers, and for messages
    std::optional<uint32_t> track;  // the track to write, by index; the first WMV3 by default
    uint64_t timeout = 0;           // the longest the input may take, in milliseconds; 0: none
    bool verbose = false;           // FFmpeg's lines, and what the sandbox could not do
};

// How the front end starts rcv's parser: as the parser program (ParserProgram.h) run as this
// role's name, its descriptors given as 3 to 6, its options as arguments, none of root's
// privileges, bounded. The role itself is the parser program's (parser/ParserRoles.h).
constexpr char kRcvParserProgram[] = "quendra-rcv-parser";
Result<Child> startRcvParser(const RcvParserDescriptors& descriptors,
                             const RcvParserOptions& options);

}  // namespace quendra_tool
