#pragma once

#include <string>
#include <vector>

namespace quendra_tool {

// What a sandboxed process may still do with the file system. Files it has open stay open: a
// process opens what it works on first, then enters the sandbox, then reads.
struct FilePolicy {
    // Read anything, write or make nothing: a process that finds and opens files for another.
    bool readAnywhere = false;
    // Files and folders that may be read, folders with everything beneath them.
    std::vector<std::string> readable;
    // Folders, by descriptor, where files may be named: made, renamed over and removed, as an
    // output is put in place.
    std::vector<int> namingFolders;
    // Folders, by path, where files may be made, written and removed (a fuzzer's corpus).
    std::vector<std::string> writableFolders;
};

// What entering the sandbox did, for --verbose: a kernel without seccomp or Landlock leaves that
// part out, and the rest still holds.
struct SandboxReport {
    bool filtered = false;  // the system-call filter holds every thread
    std::string filterProblem;
    int landlockAbi = 0;      // 0: the kernel has no Landlock
    bool restricted = false;  // the file system is restricted as the policy says
    std::string landlockProblem;

    // One line for each part that could not be set up, naming why.
    std::vector<std::string> problems() const;
};

// Enters the sandbox the media commands parse in, as Android's media extractors run, for good:
//
//  - no_new_privs, and a seccomp filter on every thread of the process (and every thread it
//    starts) that refuses what parsing never needs: running programs, new processes, network
//    sockets, ptrace and other processes' memory, mounts and namespaces, kernel modules, keyrings,
//    io_uring, BPF, and changes of identity or of the machine;
//  - where the kernel has Landlock, the file system as |files| says, for this thread and every
//    thread it starts after, so it is entered before the workers start.
//
// A sanitizer build leaves its runtime what it needs (the leak checker stops the world with
// ptrace from a cloned tracer; a report is symbolized by reading the binary and /proc, or by a
// symbolizer it runs): there new processes, running programs, ptrace and reading are allowed.
SandboxReport enterSandbox(const FilePolicy& files);

}  // namespace quendra_tool
