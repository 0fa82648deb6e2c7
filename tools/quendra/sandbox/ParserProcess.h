// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace quendra_tool {

// The process a media command's demuxer runs in: a child that holds nothing of the user's but
// the descriptors it was given. Every other descriptor is closed (one the shell left open,
// `9>>log`, included); its standard input and output are /dev/null and its standard error a pipe
// that the front end reads, so it has no terminal to type into or to write escapes on; it is in a
// session of its own, so the terminal's ^C reaches only the front end; and it dies with the
// thread that started it (SIGKILL, which it can neither catch nor, under its filter, unset).
struct ParserProcess {
    pid_t pid = -1;                      // 0 in the child
    android::base::unique_fd errorPipe;  // the front end's end of the child's standard error
    std::string problem;                 // why it could not be started (pid -1)

    // Starts the child, which keeps |keep| at the same numbers. Returns in both processes.
    static ParserProcess start(const std::vector<int>& keep);
};

// In the front end: on SIGINT, SIGTERM, SIGHUP and SIGQUIT, |parser| is killed first, then the
// front end ends by the signal as it would have. One that was ignored when the tool started
// stays ignored.
void killParserOnSignals(pid_t parser);

// Waits for |parser| to end: its exit status, or 128 + the signal that ended it.
int waitForParser(pid_t parser);

}  // namespace quendra_tool
