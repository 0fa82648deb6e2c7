#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quendra_test {

// How a child program is started: where its standard output goes, and as whom it runs.
struct RunOptions {
    std::string stdoutPath;    // a file or device to write standard output to (default: captured)
    bool closeStdout = false;  // start with descriptor 1 closed, as `>&-` does
    bool stdoutPipeClosed = false;  // standard output is a pipe whose reader is already gone
    bool ignoreSigpipe = false;     // start with SIGPIPE ignored
    bool asNobody = false;          // drop to uid and gid 65534 before exec (needs root)
    // Called with the child's pid once it runs, before the wait: to signal it, for example.
    std::function<void(int pid)> whileRunning;
};

struct RunResult {
    int status = -1;  // exit status, or -1 when a signal ended the child
    int signal = 0;   // the signal that ended it
    std::string out;  // captured standard output (empty when it went elsewhere)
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
