#pragma once

namespace quendra_tool {

// Copies what a parser writes on its standard error (|fd|, the pipe's reading end) to this
// process's, a line at a time, each quoted as a printed name is, until the parser has gone.
void showParserLog(int fd);

}  // namespace quendra_tool
