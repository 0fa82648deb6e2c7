// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

namespace quendra_tool {

// The program every parser runs as (Child::exec): the one image that links FFmpeg, so that the
// front end, the walker and the writer have no demuxer, codec or library of theirs mapped, and
// a parser starts with nothing of theirs. It is the file named kParserProgram beside the tool's
// own program (as in the build tree), or else the one where the tool installs it, under the
// folder the tool's own program is in (QUENDRA_PARSER_FOLDER, relative to it); held open from
// the start, so that a parser is started from that file whatever the folders and names it was
// found by become meanwhile. Called first in main, with nothing else open but the standard
// descriptors.
constexpr char kParserProgram[] = "quendra-parser";
void keepParserProgram();

// The descriptor keepParserProgram() holds it by, or -1 where it was not found.
int parserProgram();

// Where the parser program was looked for, for a message that says it is missing.
std::string parserProgramPlaces();

// A parser's command line, |argv| (argv[0] the role's name, which the parser program's main
// dispatches on), and its environment: what the loader is told alone, LD_PRELOAD and
// LD_LIBRARY_PATH where they are set (and a sanitizer build's runtime options). Made before the
// fork, so that the child, which a front end with threads of its own may fork, allocates
// nothing before it execs: a lock another thread held at the fork stays held in the child.
class ParserExec {
  public:
    explicit ParserExec(std::vector<std::string> argv);
    ParserExec(const ParserExec&) = delete;
    ParserExec& operator=(const ParserExec&) = delete;

    // Replaces this process with a new image of the parser program, held as |program| (a copy
    // of parserProgram()'s descriptor). Returns only where it fails, with errno set.
    void exec(int program) const;

  private:
    std::vector<std::string> mArgv;
    std::vector<char*> mArgs;
    std::vector<char*> mEnvironment;
};

}  // namespace quendra_tool
