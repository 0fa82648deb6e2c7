#pragma once

#include <string>

namespace quendra_tool {

// While a named temporary file exists, a signal that would end the process removes it first,
// then ends the process as it would have. Every signal whose default action ends the process is
// guarded, but one that was ignored when the tool started (nohup's SIGHUP, a background job's
// SIGINT) stays ignored; the actions the tool started with are restored on release.
//
// An O_TMPFILE file has no name to leave behind, and needs this only for the moment between
// taking a name and renaming it over the target.
class SignalGuard {
  public:
    // Guards |name| in the folder |folder| (a descriptor the caller keeps open meanwhile).
    static void guard(int folder, const std::string& name);
    static void release();
};

}  // namespace quendra_tool
