// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace quendra_tool {

// The processes the media commands run as, each under a system-call allowlist of its own
// (Policies.cpp lists them by group):
//
//  - the walker: probe's front end, which walks the paths read-only, hands each file's
//    descriptor to the parser, and formats and prints what comes back;
//  - the parser: FFmpeg's demuxers on descriptors it was given, and nothing else: it opens no
//    file, and writes only to the descriptors it was started with;
//  - the writer: rcv's front end, which writes its one output and names files only in the
//    output's folder, through the folder's descriptor;
//  - the fuzzer: the parser's calls, plus libFuzzer's files in the folders it was given.
enum class ProcessPolicy { kWalker, kParser, kWriter, kFuzzer };

const char* policyName(ProcessPolicy policy);

// What a sandboxed process may still do with the file system. Files it has open stay open: a
// process opens what it works on first, then enters the sandbox, then reads.
struct FilePolicy {
    // Read anything, write or make nothing: a process that finds and opens files for another.
    bool readAnywhere = false;
    // Folders, by descriptor, where files may be named: made, renamed over and removed, as an
    // output is put in place.
    std::vector<int> namingFolders;
    // Folders, by path, where files may be made, written and removed (a fuzzer's corpus).
    std::vector<std::string> writableFolders;
};

// The descriptors and processes the system-call filter lets a process use, where a call is
// allowed only in part.
struct Descriptors {
    std::vector<int> sockets;  // recvmsg, sendmsg: the hand-over's own sockets
    std::vector<int> writes;   // write, pwrite, fallocate, ftruncate: the outputs (and stderr)
    int folder = -1;           // linkat, renameat, unlinkat: the output's folder
    pid_t peer = 0;            // kill: the process's partner, besides itself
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

// Enters |policy|'s sandbox for good, as Android's media extractors run:
//
//  - no_new_privs, and a seccomp allowlist on every thread of the process (and every thread it
//    starts): what is not listed fails with EPERM, and what only an attack would try (another
//    process's memory, running a program, faking terminal input) ends the process with SIGSYS;
//  - where the kernel has Landlock, the file system as |files| says, for this thread and every
//    thread it starts after, so it is entered before the workers start. Where Landlock is too
//    old to hold truncation (ABI 3) or signals (ABI 6), the allowlist holds them alone.
//
// A sanitizer build leaves its runtime what it needs (the leak checker stops the world with
// ptrace from a cloned tracer; a report is symbolized by reading the binary and /proc, or by a
// symbolizer it runs): there new processes, running programs, ptrace and reading are allowed.
SandboxReport enterSandbox(ProcessPolicy policy, const FilePolicy& files,
                           const Descriptors& descriptors = {});

}  // namespace quendra_tool
