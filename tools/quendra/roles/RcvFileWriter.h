// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

#include "OutputWriter.h"
#include "Result.h"

namespace quendra_tool {

// What rcv's writer is handed, kept at these numbers: the frames' pipe from the parser, the
// socket it tells the parser how far it has written on, the memory the frames cross in
// (FrameStream.h), the output's descriptor (OutputWriter.h), and the pipe it tells the front end
// on. Nothing of the output's name or folder: the front end gives the file its place.
struct RcvWriterDescriptors {
    int frames = -1;
    int credits = -1;
    int ring = -1;
    int output = -1;
    int messages = -1;
};

struct RcvWriterOptions {
    std::string input;  // the input's name, quoted, for messages
    off_t origin = 0;   // where the output starts in its descriptor
    bool reserve = false;
    bool libraryHeader = false;  // the library's 36 bytes as they are: FRAMERATE 0
    bool verbose = false;        // what the sandbox could not do
};

// What the writer tells the front end, on a pipe of its own: how far it has written, now and
// then, and once, how the writing ended.
struct WriterMessage {
    enum class Type : uint32_t {
        kProgress = 1,  // frames and bytes written so far
        kWritten,       // every frame record the parser sent, under the library's header
        kCut,           // as kWritten, but the input ends short of its NUMFRAMES: text is why
        kRefused,       // the parser refused the input: text is the line, kind its kind
        kBroken,        // the parser sent what cannot be taken, or went: text is why
    };
    Type type = Type::kProgress;
    uint32_t frames = 0;
    uint64_t bytes = 0;
    int error = 0;  // kWritten and kCut: the errno of the output's first failed write, or 0
    FailureKind kind = FailureKind::kNotDone;
    std::string text;
};

// Sends |message|: false once the front end has gone.
bool sendWriterMessage(int fd, const WriterMessage& message);
// The next message, nothing where the writer has gone, or why it cannot be taken.
Result<std::optional<WriterMessage>> readWriterMessage(int fd);

// The rcv-writer role: enters the writer's sandbox, takes each frame record the parser sends,
// checked (FrameStream.h), writes the RCV file through the output's descriptor, and says how it
// ended. Returns the process's exit status.
int runRcvWriter(const RcvWriterDescriptors& descriptors, const RcvWriterOptions& options);

}  // namespace quendra_tool
