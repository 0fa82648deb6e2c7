// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace quendra_tool {

// The calls a policy traps (Action::kTrap, SECCOMP_RET_TRAP) are answered here, in the process's
// SIGSYS handler, as Chromium's sandbox answers them: fstatat of an empty path with AT_EMPTY_PATH
// (how glibc's fstat asks) is the descriptor's own status, from fstat; any path is refused with
// EACCES, as Landlock refuses an open, so that no path reaches the kernel. A filter sees a path
// only as its address, so the question is answered where the path can be read. False, with errno
// set, where the handler cannot be installed.
bool answerTrappedCalls();

}  // namespace quendra_tool
