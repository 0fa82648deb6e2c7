// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

namespace quendra_tool {

// The tool's own program, held open from the start, so that a child can be started as a new
// image of it (Child::exec) whatever the folders and names it was run from become meanwhile:
// the file /proc/self/exe leads to, or where there is no /proc, the name it was run by.
// Called first in main, with nothing else open but the standard descriptors.
void keepOwnProgram();

// The descriptor keepOwnProgram() holds it by, or -1.
int ownProgram();

// Replaces this process with a new image of the tool's own program, held as |program| (a copy
// of ownProgram()'s descriptor), run as |argv| (argv[0] the role's name, which main dispatches
// on) with an environment of what the loader is told alone: LD_PRELOAD and LD_LIBRARY_PATH where
// they are set (and a sanitizer build's runtime options). Returns only where it fails, with
// errno set.
void execOwnProgram(int program, const std::vector<std::string>& argv);

}  // namespace quendra_tool
