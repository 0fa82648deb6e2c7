// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <signal.h>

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

// While it lives, the signals a user or a session ends a run with (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) wait, blocked in the calling thread, and are acted on when it goes: a write that must
// not stop half way finishes first, then the process ends by the signal as it would have (or
// runs the handler, or ignores it, as it was set to). The tool writes its output from one
// thread, so that no other thread takes the signal meanwhile.
class SignalHold {
  public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

  private:
    sigset_t mPrevious;
};

}  // namespace quendra_tool
