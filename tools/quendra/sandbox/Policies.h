// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>
#include <vector>

namespace quendra_tool {

// The tool's sandbox policies as one table, as systemd's seccomp-util keeps its sets: named sets
// of system calls ("@basic-io"), each with a line that says what it is for, indexed by an enum, a
// set naming other sets as well as calls; and one policy for each process the tool runs as
// (Chromium's one policy class per process type), which names the sets it allows and says how
// Landlock holds its files. The filter, `quendra sandbox --show` and the tests all walk it.

// A system call, by the name a reader knows it by and its number here: negative (libseccomp's
// pseudo-number) where this architecture has no such call, which the filter then passes over.
struct Call {
    const char* name;
    int number;
};

// A value an argument is held to, by the name the kernel's headers give it.
struct Named {
    const char* name;
    uint64_t value;
};

// What a process was handed at start (Granted, in Sandbox.h) that a rule may hold an argument to.
enum class Held {
    kWrites,    // the descriptors it writes to
    kSockets,   // the sockets it sends and receives messages on
    kSelf,      // its own process
    kPeer,      // its partner: the front end's parser
    kReserved,  // the output whose blocks it reserves ahead of its writes
};

// One comparison of an argument; a rule holds where all of its comparisons do.
struct ArgCheck {
    enum Kind {
        kOneOf,   // the argument is one of |values|
        kMasked,  // it has every bit of |with| and none of |without|
        kHeld,    // it is one of what the process holds as |held|
        kAbove,   // it is above every descriptor the process was handed (and above 2)
    };
    unsigned index;    // 0 to 5
    const char* name;  // the argument's name in the call's prototype ("flags")
    Kind kind;
    std::initializer_list<Named> values;
    Named with;
    Named without;
    Held held;
};

// What a rule does with the calls it names.
enum class Action {
    kAllow,
    kKill,  // what only an attack would try: the whole process ends (SIGSYS)
    kFail,  // the call fails with |error|, as where the call is not there
    kTrap,  // the process answers the call itself, in its SIGSYS handler (StatTrap.h)
};

struct Rule {
    Action action;
    std::initializer_list<Call> calls;       // each under the same comparisons
    std::initializer_list<ArgCheck> checks;  // none: whatever the arguments
    Named error;                             // kFail's errno
};

// The sets, "@default" first: the order of the table below.
enum class SyscallSet {
    kDefault,
    kAttack,
    kBasicIo,
    kBasics,
    kFcntlStatus,
    kFdPassing,
    kFuzzerFiles,
    kIoEvent,
    kLimitsRead,
    kMemory,
    kMemoryNoExec,
    kOpenReadOnly,
    kOpenRefused,
    kOutput,
    kPrctlName,
    kSanitizer,
    kSignal,
    kSignalSelf,
    kStatFd,
    kStatTrapped,
    kTerminalQuery,
    kThread,
    kWalk,
    kWriteOwn,
    kCount,
};

struct SyscallSetInfo {
    SyscallSet id;
    const char* name;  // "@basic-io"
    const char* help;
    std::initializer_list<SyscallSet> sets;  // the sets it names, allowed as they say
    std::initializer_list<Rule> rules;
};

const SyscallSetInfo& syscallSet(SyscallSet set);

// In a build with a sanitizer's runtime (which the leak checker and the symbolizer need): every
// call @sanitizer names is allowed whatever its arguments, in place of the policy's own rules
// for that call (Sandbox.h says why).
bool sanitizerTakesOver(int callNumber);

// How Landlock holds a process's files, where the kernel has it.
struct FileRules {
    // Reading anything is not restricted, nor truncating, which such a process's filter refuses
    // already (it opens read-only and has no truncate): Landlock checks that right on every open,
    // from the file up to the root, so that each open in a deep tree would cost its depth.
    bool readAnywhere;
    // What it may do beneath folders: nothing, or make, write and remove files in folders named
    // by path (a fuzzer's corpus).
    enum Beneath { kNothing, kWritingInFolders } beneath;
    // No signal out of its sandbox (ABI 6): a parser's. A front end must end its parser, which
    // entered a sandbox of its own: its filter lets it signal only that process and itself.
    bool signalsScoped;
};

// The processes the tool runs as, each under a policy of its own.
enum class ProcessPolicy { kWalker, kParser, kWriter, kFuzzer };

struct Policy {
    ProcessPolicy id;
    const char* name;     // "parser"
    const char* process;  // what runs under it
    std::initializer_list<SyscallSet> sets;
    FileRules files;
    // What holds where the kernel has no Landlock (Debian 11's 5.10, Android API 29), which
    // --verbose says.
    const char* withoutLandlock;
};

const Policy& policyOf(ProcessPolicy policy);
// Every policy, in the order of the enum.
std::vector<const Policy*> allPolicies();
// The policy named |name|, or none.
const Policy* findPolicy(const char* name);

// The sets |sets| names, each once, in the order a reader meets them: a set, then the sets it
// names, depth first.
std::vector<const SyscallSetInfo*> resolvedSets(std::initializer_list<SyscallSet> sets);

}  // namespace quendra_tool
