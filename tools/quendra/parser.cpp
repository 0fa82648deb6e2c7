// SPDX-License-Identifier: Apache-2.0
// quendra-parser: the parser program, which quendra's media commands start their parsers as
// (ParserProgram.h): the one image that links FFmpeg. It runs the role its name says, with the
// descriptors and arguments the tool gave it, and nothing else; started any other way, it says
// so and ends.

#include <stdio.h>

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "ParserRoles.h"
#include "Text.h"

int main(int argc, char** argv) {
    using namespace quendra_tool;
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (std::optional<int> status = runParserRole(argc > 0 ? argv[0] : "", args)) {
            return *status;
        }
        fputs("quendra-parser: started by quendra alone, as one of its parsers\n", stderr);
        return 2;
    } catch (const std::bad_alloc&) {
        fputs("quendra: out of memory\n", stderr);
        return 1;
    } catch (const std::exception& error) {
        // Relayed by the front end as the tool's own line.
        fprintf(stderr, "quendra: %s\n", printableMessage(error.what()).c_str());
        return 1;
    }
}
