// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace quendra_test {

// How a child program is started: where its standard output goes, and as whom it runs.
struct RunOptions {
    std::string stdoutPath;    // a file or device to write standard output to (default: captured)
    bool closeStdout = false;  // start with descriptor 1 closed, as `>&-` does
    bool stdoutPipeClosed = false;    // standard output is a pipe whose reader is already gone
    bool ignoreSigpipe = false;       // start with SIGPIPE ignored
    bool asNobody = false;            // drop to uid and gid 65534 before exec (needs root)
    std::vector<gid_t> groups;        // with asNobody: the supplementary groups it keeps
    std::vector<int> ignoredSignals;  // ignored when the child starts, as nohup or `cmd &` do
    bool noCoreDump = false;          // a signal that dumps core leaves no file behind
    std::string workingDirectory;     // where the child starts (default: where this process is)
    // A child still running after this many seconds is killed with SIGKILL, so that a run that
    // blocks fails its test instead of hanging the suite (0: wait as long as it takes).
    unsigned killAfterSeconds = 0;
    // Called with the child's pid once it runs, before the wait: to signal it, for example.
    std::function<void(int pid)> whileRunning;
    // Called in the child before it drops privileges and runs the program (a limit, a mount
    // namespace); a false return ends the child with status 125, which the test reads as "could
    // not be set up here".
    std::function<bool()> beforeExec;
    int umask = -1;  // the child's umask (default: this process's)
};

struct RunResult {
    int status = -1;      // exit status, or -1 when a signal ended the child
    int signal = 0;       // the signal that ended it
    bool killed = false;  // killAfterSeconds ran out
    long peakKb = 0;      // the largest resident size of the child or of any it waited for
    std::string out;      // captured standard output (empty when it went elsewhere)
    std::string err;
};

// Runs |argv| (argv[0] a path) to its end.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// Whether this process may start a child as uid 65534: it must be root. A permission test run by
// an ordinary user proves its case with that user instead.
bool canRunAsNobody();

std::string readFile(const std::string& path);
std::vector<std::string> splitLines(const std::string& text);

}  // namespace quendra_test
