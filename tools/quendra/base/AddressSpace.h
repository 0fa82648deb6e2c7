// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace quendra_tool {

// Under a limit on address space (ulimit -v), each worker's stack is taken from it before the
// worker reads a byte, and a thread that starts is no sign that anything is left: more workers
// than fit would leave none the room to probe a file. So no more than |wanted| are asked for,
// and no more than leave each one a working set besides its stack, from what this process has
// mapped now. The front end asks it for the parser it starts; the parser program asks it again
// once FFmpeg's libraries are mapped, which the front end never maps. It reads /proc/self/statm.
unsigned workersTheAddressSpaceHolds(unsigned wanted);

}  // namespace quendra_tool
