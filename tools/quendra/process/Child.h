// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Result.h"

namespace quendra_tool {

// How a child ended: the status it exited with, or the signal that ended it.
struct ChildEnd {
    int status = 0;  // where it exited
    int signal = 0;  // the signal that ended it, or 0

    // In words, for |who| ("the parser"): "the parser ended by signal 31 (Bad system call)", "the
    // parser ended with status 1".
    std::string describe(const std::string& who) const;
};

// A process that parses what a user gave, as Android's media extractors run: a child that holds
// nothing of the user's but the descriptors it was given. Every other descriptor is closed (one
// the shell left open, `9>>log`, included); its standard input and output are /dev/null and its
// standard error a pipe that the front end reads, so it has no terminal to type into or to write
// escapes on; it is in a session of its own, so the terminal's ^C reaches only the front end; and
// it dies with the thread that started it (SIGKILL, which it can neither catch nor, under its
// filter, unset).
//
// The child runs a role: a function that is handed everything it needs as descriptors and a small
// options record, enters its own sandbox and never reaches into the front end's state, so that
// what splits the process can start a new program image in its place without touching the roles.
class Child {
  public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&&) = delete;
    Child(const Child&) = delete;
    // Whatever the child is doing, nothing more is wanted of it: killed, its log shown to its
    // end, waited for.
    ~Child();

    // Starts |role| in a child that keeps |keep| at the same numbers. The child ends with the
    // status |role| returns (an exception is one line on its standard error, status 1) and never
    // returns here. In this process, the front end, the child is killed on SIGINT, SIGTERM, SIGHUP
    // and SIGQUIT from now on, before the front end ends by the signal as it would have (one that
    // was ignored when the tool started stays ignored). Called before the front end starts
    // threads of its own.
    static Result<Child> start(const std::vector<int>& keep, const std::function<int()>& role);

    pid_t pid() const { return mPid; }

    // Shows what the child writes on its standard error on this process's (ParserLog.h), from a
    // thread of its own. Called once the front end is in its sandbox, which then holds that
    // thread too.
    void showLog();
    // Ends the child at once.
    void kill();
    // Waits for the child to end, once: later calls give the same end.
    ChildEnd wait();

  private:
    pid_t mPid = -1;
    android::base::unique_fd mErrorPipe;  // the front end's end of the child's standard error
    std::thread mLog;
    std::optional<ChildEnd> mEnd;
};

}  // namespace quendra_tool
