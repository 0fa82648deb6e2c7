// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "Policies.h"

namespace quendra_tool {

// The processes the media commands run as each enter a sandbox of their own, whose policy
// (Policies.h, one table) names the sets of system calls it allows and how Landlock holds its
// files:
//
//  - the walker: probe's, which walks the paths read-only, hands each file's descriptor to the
//    parser, and formats what comes back for the front end to print;
//  - the parser: FFmpeg's demuxers on descriptors it was given, and nothing else: it opens no
//    file, and writes only to the descriptors it was started with;
//  - the writer: rcv's, which writes its one output through the descriptor it was handed, and
//    names nothing;
//  - the fuzzer: the parser's calls, plus libFuzzer's files in the folders it was given.

// What a process was handed at start, which its policy lets it use where a call is allowed only
// in part. Files it has open stay open: a process opens what it works on first, then enters the
// sandbox, then reads.
struct Granted {
    std::vector<int> writes;   // write, pwrite, the output's metadata: the outputs (and stderr)
    std::vector<int> sockets;  // recvmsg, sendmsg: the hand-over's own sockets
    int reserved = -1;         // fallocate: the output whose blocks are reserved ahead
    pid_t peer = 0;            // kill: the process's partner, besides itself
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

// Enters |policy|'s sandbox for good, as Android's media extractors run:
//
//  - no_new_privs, and a seccomp allowlist on every thread of the process (and every thread it
//    starts): what is not listed fails with EPERM, and what only an attack would try (another
//    process's memory, running a program, faking terminal input) ends the process with SIGSYS;
//  - where the kernel has Landlock, the file system as the policy's FileRules say, for this
//    thread and every thread it starts after, so it is entered before the workers start. Where
//    Landlock is too old to hold truncation (ABI 3) or signals (ABI 6), the allowlist holds them
//    alone.
//
// A sanitizer build leaves its runtime what it needs (the leak checker stops the world with
// ptrace from a cloned tracer; a report is symbolized by reading the binary and /proc, or by a
// symbolizer it runs): there new processes, running programs, ptrace and reading are allowed.
SandboxReport enterSandbox(ProcessPolicy policy, const Granted& granted = {});
// The same for a policy put together otherwise (a test's, holding one process's calls to
// another's files).
SandboxReport enterSandbox(const Policy& policy, const Granted& granted);

// Whether this build has a sanitizer's runtime, which @sanitizer makes room for.
bool hasSanitizerRuntime();

// |policy| as `quendra sandbox --show` prints it, for a bug report: what runs under it, its sets
// with the sets they name resolved, each rule as this build's filter holds it on this
// architecture, and its files under Landlock.
std::string policyText(const Policy& policy);

}  // namespace quendra_tool
