// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "ProbeParser.h"
#include "Result.h"

namespace quendra_tool {

// One RCV file that rcv writes into a folder: a track of an input, under its name there.
struct RcvFolderFile {
    std::string input;
    uint32_t track = 0;
    std::string output;  // the folder's path and rcvNameInFolder()
};

// What rcv writes of one input: its files, or why none (one phrase that names the input, of the
// kind of failure it is).
struct RcvFolderInput {
    std::string input;
    std::vector<RcvFolderFile> files;
    std::optional<std::string> refused;
    FailureKind kind = FailureKind::kNotTaken;
};

// The files rcv writes into |folder| for |inputs|: track |track| of each where it is given;
// otherwise every WMV3 track of each, as probe's parser finds them (ProbeEach.h), which only
// regular files can be read for, since each is read again for each of its tracks. Says why not
// where the folder cannot be written into, or two files would take one name; both before any
// input is read. |parser| bounds the reading of each input.
Result<std::vector<RcvFolderInput>> planRcvFolder(const std::vector<std::string>& inputs,
                                                  const std::string& folder,
                                                  std::optional<uint32_t> track,
                                                  const ProbeParserOptions& parser);

}  // namespace quendra_tool
