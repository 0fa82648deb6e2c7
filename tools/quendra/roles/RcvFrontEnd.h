// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>

#include "InputFile.h"
#include "OutputWriter.h"
#include "RcvParser.h"
#include "Result.h"

namespace quendra_tool {

// What the writer wrote: every frame record the parser sent, under the library's header; the
// output's bytes; the errno of the first write that failed, or 0; and where the input ends short
// of its NUMFRAMES (an RCV file cut at a record's end), why.
struct RcvWritten {
    uint32_t frames = 0;
    uint64_t bytes = 0;
    int error = 0;
    std::optional<std::string> cut;
};

// rcv as the platform reads media, in three processes. The front end holds the input, the
// output, its folder and the user's terminal, and reads no byte of the input: it starts the
// parser (RcvParser.h, a new program image), which gets the input's descriptor, a pipe for the
// frame records, a socket back and the memory the frames cross in (FrameStream.h); and the writer
// (RcvFileWriter.h), which gets the other ends and the output's descriptor alone, trusts nothing
// the parser sends (each record is checked before it is written, and the header is made by the
// library from what the writer counted), and tells the front end how far it has got. Neither
// child holds the user's standard output or error: each writes its messages to a pipe the front
// end shows, up to a bound. The front end keeps --timeout: at the deadline both are ended,
// whatever the parser is doing. Once the writer is done, the front end gives the file its place
// (OutputFile::commit).
//
// Writes |input|'s track through |output| (the library's header untouched where
// |libraryHeader|), calling |onProgress| with the frames and bytes written so far. Says why not
// in one phrase that names the input, of the kind of failure it is.
Result<RcvWritten> writeThroughParser(
        const InputFile& input, const RcvParserOptions& options, const OutputWrites& output,
        bool libraryHeader, const std::function<void(uint32_t frames, uint64_t bytes)>& onProgress);

}  // namespace quendra_tool
