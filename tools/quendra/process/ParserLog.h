// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <thread>

namespace quendra_tool {

// Starts the thread that copies what a parser writes on its standard error (|fd|, the pipe's
// reading end) to this process's, a line at a time, each quoted as a printed name is, until the
// parser has gone. The thread holds the user's signals from its first instruction.
std::thread startParserLog(int fd);

}  // namespace quendra_tool
