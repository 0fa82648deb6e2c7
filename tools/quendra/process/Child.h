// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/unique_fd.h>
#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ParserLog.h"
#include "Privileges.h"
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

// What a child holds besides the descriptors it is given, and what it may take.
struct ChildOptions {
    // Its standard output: this descriptor (a pipe the front end reads), or /dev/null.
    int standardOutput = -1;
    // What it keeps of root's privileges (Privileges.h).
    Privileges privileges = Privileges::kNone;
    // Namespaces of its own, where the kernel gives them (a child started by exec makes its own,
    // once its libraries are loaded).
    Isolation isolation = Isolation::kNone;
    ResourceBounds bounds;
    // Where not empty, the child says under this name ("quendra: probe: walker") what of its
    // isolation the kernel did not give it, as --verbose asks.
    std::string verboseAs;
};

// A new program image that a child becomes (Child::exec): the role's name, which the parser
// program's main dispatches on as the program's name, and its options as arguments
// (RoleArguments.h).
struct ProgramCall {
    std::string role;
    std::vector<std::string> arguments;
};

// A process that works on what a user gave, as Android's media extractors run: a child that
// holds nothing of the user's but the descriptors it was given. Every other descriptor is closed
// (one the shell left open, `9>>log`, included); its standard input is /dev/null, its standard
// output /dev/null or a pipe of the front end's, and its standard error a pipe that the front
// end reads, so it has no terminal to type into, set or write escapes on; it is in a session of
// its own, so the terminal's ^C reaches only the front end; it holds none of root's privileges
// but those ChildOptions keeps, and no more memory and threads than its bounds; and it dies with
// the thread that started it (SIGKILL, which it can neither catch nor, under its filter, unset).
//
// The child runs a role: a function that is handed everything it needs as descriptors and a small
// options record, and enters its own sandbox. A role that parses starts as a new program image
// (exec), which has nothing of the front end's memory and environment.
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
    static Result<Child> start(const std::vector<int>& keep, const std::function<int()>& role,
                               const ChildOptions& options = {});
    // As start(), but the child becomes a new image of the parser program (ParserProgram.h)
    // running |call|, which gets |give| as descriptors 3, 4 and so on, in that order.
    static Result<Child> exec(const std::vector<int>& give, const ProgramCall& call,
                              const ChildOptions& options = {});

    pid_t pid() const { return mPid; }

    // Shows what the child writes on its standard error on this process's (ParserLog.h), from a
    // thread of its own, under |who| ("quendra: probe: parser"), up to |budget| bytes until
    // allowLog() gives more. Called once the front end has started its children.
    void showLog(const std::string& who, uint64_t budget);
    void allowLog(uint64_t more);
    // Ends the child at once.
    void kill();
    // Waits for the child to end, once: later calls give the same end.
    ChildEnd wait();
    // Whether it has ended, without waiting.
    bool ended();

  private:
    // Keeps how the child ended, from waitpid's |status|, and forgets its pid.
    void reaped(int status);
    // Forks: the child runs |becomeRole| with its standard input's and error's ends, and where
    // |assistUsers| (root's child in a user namespace of its own) the socket the front end maps
    // its ids through; it never returns from it.
    static Result<Child> split(
            const std::function<void(int nothing, int errorPipe, int users)>& becomeRole,
            const std::string& who, bool assistUsers);

    pid_t mPid = -1;
    android::base::unique_fd mErrorPipe;  // the front end's end of the child's standard error
    std::shared_ptr<LogBudget> mBudget;
    std::thread mLog;
    std::optional<ChildEnd> mEnd;
};

}  // namespace quendra_tool
