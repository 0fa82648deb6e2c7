// SPDX-License-Identifier: Apache-2.0
#include "Run.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Sanitizer.h"

namespace quendra_test {
namespace {

constexpr uid_t kNobody = 65534;

// LeakSanitizer stops every thread of the process as it ends, and says so on standard error when
// a thread it listed finished exiting before its registers could be read: a race of the
// runtime's own with a thread joined just before the end, which it then leaves out of its scan.
// The line ("==PID==Unable to get registers from thread TID.") is the runtime's, not the
// program's; a leak it finds still fails the run's status.
bool isSanitizerNote(const std::string& line) {
    const std::string said = "==Unable to get registers from thread ";
    if (line.rfind("==", 0) != 0) return false;
    const size_t pid = line.find_first_not_of("0123456789", 2);
    if (pid == 2 || pid == std::string::npos || line.compare(pid, said.size(), said) != 0) {
        return false;
    }
    const size_t tid = pid + said.size();
    const size_t end = line.find_first_not_of("0123456789", tid);
    return end != tid && end == line.size() - 1 && line[end] == '.';
}

std::string withoutSanitizerNotes(const std::string& err) {
    if (!kSanitizer) return err;
    std::string kept;
    bool dropped = false;
    for (const std::string& line : splitLines(err)) {
        if (isSanitizerNote(line)) {
            dropped = true;
        } else {
            kept += line + "\n";
        }
    }
    return dropped ? kept : err;
}

int scratchFile(std::string* path) {
    *path = (std::filesystem::temp_directory_path() / "quendra-run-XXXXXX").string();
    // mkstemp replaces the X's in place, so the caller's path ends up naming the real file.
    return mkstemp(&(*path)[0]);
}

}  // namespace

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    // "a\n\nb\n" gives "a", "" and "b": a final newline adds no empty line.
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

bool canRunAsNobody() {
    return geteuid() == 0;
}

RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    std::string outPath, errPath;
    int outFd = scratchFile(&outPath);
    int errFd = scratchFile(&errPath);
    int pipeFds[2] = {-1, -1};
    if (options.stdoutPipeClosed && pipe(pipeFds) == 0) {
        close(pipeFds[0]);  // the reader is gone before the child writes
    }

    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(&w[0]);
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        int target = outFd;
        if (!options.stdoutPath.empty()) target = open(options.stdoutPath.c_str(), O_WRONLY);
        if (pipeFds[1] >= 0) target = pipeFds[1];
        dup2(target, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        if (options.closeStdout) close(STDOUT_FILENO);
        signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
        for (int s : options.ignoredSignals) signal(s, SIG_IGN);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
            _exit(125);
        }
        if (options.umask >= 0) ::umask(static_cast<mode_t>(options.umask));
        if (options.beforeExec && !options.beforeExec()) _exit(125);
        if (options.noCoreDump) {
            struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);
        }
        if (options.asNobody && (setgroups(options.groups.size(), options.groups.data()) != 0 ||
                                 setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
            _exit(126);
        }
        execv(args[0], args.data());
        _exit(127);
    }
    if (pipeFds[1] >= 0) close(pipeFds[1]);
    if (options.whileRunning) options.whileRunning(pid);
    int status = 0;
    bool killed = false;
    // The child's own accounting, its waited-for children included.
    struct rusage usage = {};
    if (options.killAfterSeconds > 0) {
        for (unsigned tick = 0; wait4(pid, &status, WNOHANG, &usage) == 0; ++tick) {
            if (tick == options.killAfterSeconds * 100) {
                kill(pid, SIGKILL);
                killed = true;
                wait4(pid, &status, 0, &usage);
                break;
            }
            usleep(10000);
        }
    } else {
        wait4(pid, &status, 0, &usage);
    }
    RunResult run;
    run.killed = killed;
    run.peakKb = usage.ru_maxrss;
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    close(outFd);
    close(errFd);
    run.out = readFile(outPath);
    run.err = withoutSanitizerNotes(readFile(errPath));
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return run;
}

}  // namespace quendra_test
