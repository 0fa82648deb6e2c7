// SPDX-License-Identifier: Apache-2.0
// The parser program the media commands start their parsers as: held from the start, so that
// what becomes of the folder the tool was run from meanwhile does not change what they run.

#include "Commands.h"
#include "ParserProgram.h"

namespace quendra_tool {

void holdParserProgram() {
    keepParserProgram();
}

}  // namespace quendra_tool
