// SPDX-License-Identifier: Apache-2.0
#include "Policies.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/sched.h>
#include <seccomp.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>

#include <algorithm>

namespace quendra_tool {
namespace {

// A call by its name, numbered by libseccomp for this architecture.
#define CALL(name)            \
    Call {                    \
#name, SCMP_SYS(name) \
    }
// A constant, or an expression of constants, by the text that names it.
#define NAMED(...)                                         \
    Named {                                                \
#__VA_ARGS__, static_cast < uint64_t>(__VA_ARGS__) \
    }

// A rule's comparisons, each of argument |index| named |name| in the call's prototype.
#define ONE_OF(index, name, ...)                                 \
    {                                                            \
        index, name, ArgCheck::kOneOf, {__VA_ARGS__}, {}, {}, {} \
    }
// The two masks of a kMasked check sit side by side: first the bits that must be set, then the
// bits that must be clear. Here the second is empty, so bits other than |flags| are not spoken of.
// In @stat-fd this asks newfstatat for AT_EMPTY_PATH in argument 3, and statx for the same bit in
// argument 2, since the two calls order their arguments differently.
#define WITH(index, name, flags)                                \
    {                                                           \
        index, name, ArgCheck::kMasked, {}, flags, {"0", 0}, {} \
    }
// The mirror of WITH: nothing has to be set, and |flags| must be clear. For mprotect, PROT_READ |
// PROT_WRITE is 3 and lacks PROT_EXEC (4), so it matches; PROT_READ | PROT_EXEC is 5 and does not.
// Opening for reading has to be put this way too: O_RDONLY is 0 on Linux, so there is no bit to
// ask for, and the rule names the bits that must be absent.
#define WITHOUT(index, name, flags)                             \
    {                                                           \
        index, name, ArgCheck::kMasked, {}, {"0", 0}, flags, {} \
    }
// Both masks at once, for clone: every bit of |flags| set and no bit of |refused|. kThreadShares
// comes to 0x10f00. glibc's pthread_create passes 0x3d0f00, which holds all of those bits and none
// of the namespace ones, so it matches. A fork made through clone shares neither memory nor
// handlers and lacks these bits, so it does not.
#define WITH_NONE_OF(index, name, flags, refused)              \
    {                                                          \
        index, name, ArgCheck::kMasked, {}, flags, refused, {} \
    }
// The third argument is an enumerator's bare name: HELD(0, "fd", kSockets) becomes Held::kSockets.
// The row names a kind of thing the process holds rather than a number, because the table is fixed
// when the tool is built, while descriptors and process ids are known only once the process runs.
#define HELD(index, name, held) \
    { index, name, ArgCheck::kHeld, {}, {}, {}, Held::held }
// F_DUPFD_CLOEXEC returns the lowest free number at or above its argument, so a bound on the
// argument is a bound on the result. Take a process that may write to 2 and 4: if it closed 2 and
// could ask for a duplicate from 0 up, another descriptor could land on 2 and be written to under
// the @write-own rule. Asking from 5 up cannot do that. The comparison is tied to kWrites, since
// those are the numbers that rule goes by.
#define ABOVE_HELD(index, name) \
    { index, name, ArgCheck::kAbove, {}, {}, {}, Held::kWrites }

// Fills the error member of the rules that allow, kill or trap. The kFail rules alone name an
// errno, which is what the refused call returns: EACCES for opening a file, ENOSYS for statx and
// clone3. A new kFail rule needs a real errno here, chosen for how the library behaves on it, as
// glibc falls back to an older call on ENOSYS.
constexpr Named kNoError = {"", 0};

// What the clone of a new thread shares with the process, as pthread_create asks; and the
// namespaces a process with CAP_SYS_ADMIN could otherwise give a thread of its own.
constexpr Named kThreadShares =
        NAMED(CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD);
// CLONE_NEWTIME is not in the list because clone cannot be asked for it: its bit lies in the low
// byte, which clone reads as the exit signal. Only clone3 and unshare take it; @thread answers
// clone3 with ENOSYS, and no set here names unshare.
constexpr Named kNamespaces = NAMED(CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                                    CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET);
// An open that writes, makes, truncates or appends. O_TMPFILE includes O_DIRECTORY's bit, which a
// folder is opened with.
constexpr Named kOpenWrites = NAMED(O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND |
                                    (O_TMPFILE & ~O_DIRECTORY) | O_EXCL);

// The sets, named as systemd's seccomp-util names its sets where one matches; "@default" first,
// then by name. A call an architecture does not have (open, poll on arm64) is passed over when
// the filter is built.
constexpr SyscallSetInfo kSets[] = {
        {SyscallSet::kDefault,
         "@default",
         "what every process of the tool does: exit, its threads' own bookkeeping, the time, its "
         "own ids",
         {},
         {{Action::kAllow,
           {CALL(exit),
            CALL(exit_group),
            CALL(futex),
            CALL(set_robust_list),
            CALL(get_robust_list),
            CALL(rseq),
            CALL(set_tid_address),
            CALL(restart_syscall),
            CALL(rt_sigreturn),
            CALL(getpid),
            CALL(gettid),
            CALL(getppid),
            CALL(getuid),
            CALL(geteuid),
            CALL(getgid),
            CALL(getegid),
            CALL(getrandom),
            CALL(clock_gettime),
            CALL(clock_getres),
            CALL(clock_nanosleep),
            CALL(nanosleep),
            CALL(gettimeofday),
            CALL(sched_yield),
            CALL(sched_getaffinity),
            CALL(membarrier)},
           {},
           kNoError}}},
        {SyscallSet::kAttack,
         "@attack",
         "what only an attack would try, in any of the tool's processes: another process's "
         "memory, running a program, kernel modules, BPF, faked terminal input; the whole "
         "process ends, not the thread alone, which would leave the others waiting for it",
         {},
         {{Action::kKill,
           {CALL(ptrace), CALL(process_vm_readv), CALL(process_vm_writev), CALL(pidfd_getfd),
            CALL(execve), CALL(execveat), CALL(init_module), CALL(finit_module), CALL(kexec_load),
            CALL(kexec_file_load), CALL(bpf), CALL(userfaultfd), CALL(io_uring_setup)},
           {},
           kNoError},
          {Action::kKill,
           {CALL(ioctl)},
           {ONE_OF(1, "request", NAMED(TIOCSTI), NAMED(TIOCLINUX))},
           kNoError}}},
        {SyscallSet::kBasicIo,
         "@basic-io",
         "reading and closing what is open; writing is by descriptor, in @write-own",
         {},
         {{Action::kAllow,
           {CALL(read), CALL(readv), CALL(pread64), CALL(preadv), CALL(lseek), CALL(close)},
           {},
           kNoError}}},
        {SyscallSet::kBasics,
         "@basics",
         "what every policy starts from: the process's own threads, memory, signals and "
         "descriptors",
         {SyscallSet::kDefault, SyscallSet::kBasicIo, SyscallSet::kIoEvent, SyscallSet::kSignal,
          SyscallSet::kMemoryNoExec, SyscallSet::kThread, SyscallSet::kAttack,
          SyscallSet::kFcntlStatus, SyscallSet::kTerminalQuery, SyscallSet::kPrctlName,
          SyscallSet::kLimitsRead, SyscallSet::kSignalSelf},
         {}},
        {SyscallSet::kFcntlStatus,
         "@fcntl-status",
         "a descriptor's flags read and set (O_NONBLOCK), and duplicates above every descriptor "
         "the process was handed: a duplicate never takes the number of one it may write to, "
         "so that no other descriptor passes as standard error",
         {},
         {{Action::kAllow,
           {CALL(fcntl)},
           {ONE_OF(1, "cmd", NAMED(F_GETFL), NAMED(F_SETFL), NAMED(F_GETFD), NAMED(F_SETFD),
                   NAMED(F_GETPIPE_SZ))},
           kNoError},
          {Action::kAllow,
           {CALL(fcntl)},
           {ONE_OF(1, "cmd", NAMED(F_DUPFD_CLOEXEC)), ABOVE_HELD(2, "arg")},
           kNoError}}},
        {SyscallSet::kFdPassing,
         "@fd-passing",
         "messages, and the descriptors they carry, on the process's own sockets only",
         {},
         {{Action::kAllow, {CALL(sendmsg), CALL(recvmsg)}, {HELD(0, "fd", kSockets)}, kNoError}}},
        {SyscallSet::kFuzzerFiles,
         "@fuzzer-files",
         "libFuzzer's own files, made, written, renamed and removed in its corpus folders "
         "(Landlock holds where), its timers and its view of the process",
         {},
         {{Action::kAllow,
           {CALL(openat),   CALL(open),      CALL(mkdirat),    CALL(mkdir),      CALL(unlinkat),
            CALL(unlink),   CALL(renameat),  CALL(rename),     CALL(write),      CALL(writev),
            CALL(pwrite64), CALL(ftruncate), CALL(getdents64), CALL(newfstatat), CALL(fstat),
            CALL(stat),     CALL(getrusage), CALL(setitimer),  CALL(getitimer),  CALL(prlimit64),
            CALL(kill),     CALL(tgkill),    CALL(dup),        CALL(dup2),       CALL(dup3),
            CALL(pipe2),    CALL(uname),     CALL(sysinfo)},
           {},
           kNoError}}},
        {SyscallSet::kIoEvent,
         "@io-event",
         "waiting on descriptors: a FIFO's reads wait in poll(), for as long as the deadline "
         "leaves",
         {},
         {{Action::kAllow, {CALL(poll), CALL(ppoll)}, {}, kNoError}}},
        {SyscallSet::kLimitsRead,
         "@limits-read",
         "the process's limits, read (glibc asks for the stack's), never set",
         {},
         {{Action::kAllow,
           {CALL(prlimit64)},
           {ONE_OF(0, "pid", {"0", 0}), ONE_OF(2, "new_limit", {"NULL", 0})},
           kNoError},
          {Action::kAllow, {CALL(getrlimit)}, {}, kNoError}}},
        {SyscallSet::kMemory,
         "@memory",
         "memory the allocator maps and returns",
         {},
         {{Action::kAllow, {CALL(brk), CALL(munmap), CALL(mremap)}, {}, kNoError}}},
        {SyscallSet::kMemoryNoExec,
         "@memory-no-exec",
         "mappings and protections that never make memory executable (FFmpeg's demuxers, built "
         "without JIT, need none), and the advice an allocator gives about its own pages: not "
         "MADV_HWPOISON or MADV_SOFT_OFFLINE, with which a process with CAP_SYS_ADMIN takes "
         "physical pages out of the machine until it restarts",
         {SyscallSet::kMemory},
         {{Action::kAllow,
           {CALL(mmap), CALL(mprotect)},
           {WITHOUT(2, "prot", NAMED(PROT_EXEC))},
           kNoError},
          {Action::kAllow,
           {CALL(madvise)},
           {ONE_OF(2, "advice", NAMED(MADV_NORMAL), NAMED(MADV_RANDOM), NAMED(MADV_SEQUENTIAL),
                   NAMED(MADV_WILLNEED), NAMED(MADV_DONTNEED), NAMED(MADV_FREE),
                   NAMED(MADV_DONTFORK), NAMED(MADV_DOFORK), NAMED(MADV_HUGEPAGE),
                   NAMED(MADV_NOHUGEPAGE), NAMED(MADV_DONTDUMP), NAMED(MADV_DODUMP))},
           kNoError}}},
        {SyscallSet::kOpenReadOnly,
         "@open-read-only",
         "open and openat for reading only: nothing written, made, truncated or appended to",
         {},
         {{Action::kAllow, {CALL(openat)}, {WITHOUT(2, "flags", kOpenWrites)}, kNoError},
          {Action::kAllow, {CALL(open)}, {WITHOUT(1, "flags", kOpenWrites)}, kNoError}}},
        {SyscallSet::kOpenRefused,
         "@open-refused",
         "no file opened, as Landlock refuses it: FFmpeg's iconv looks for its modules, and "
         "finds none",
         {},
         {{Action::kFail, {CALL(openat), CALL(open)}, {}, NAMED(EACCES)}}},
        {SyscallSet::kOutput,
         "@output",
         "the writer's output: written through the descriptors it was handed (@write-own), its "
         "blocks reserved ahead of the writes where it is a scratch file; its mode, owner, "
         "attributes, length and name are the front end's",
         {},
         {{Action::kAllow,
           {CALL(fallocate)},
           {HELD(0, "fd", kReserved), ONE_OF(1, "mode", NAMED(FALLOC_FL_KEEP_SIZE))},
           kNoError}}},
        {SyscallSet::kPrctlName,
         "@prctl-name",
         "a thread's name, read and set; never the death signal, dumpability or filters",
         {},
         {{Action::kAllow,
           {CALL(prctl)},
           {ONE_OF(0, "option", NAMED(PR_SET_NAME), NAMED(PR_GET_NAME))},
           kNoError}}},
        {SyscallSet::kSanitizer,
         "@sanitizer",
         "what a sanitizer's runtime does, in a sanitizer build only: new processes and "
         "programs, tracing, reading the binary and /proc, executable memory",
         {},
         {{Action::kAllow,
           {CALL(clone),     CALL(clone3),         CALL(fork),        CALL(vfork),
            CALL(execve),    CALL(ptrace),         CALL(wait4),       CALL(openat),
            CALL(open),      CALL(readlink),       CALL(readlinkat),  CALL(newfstatat),
            CALL(fstat),     CALL(stat),           CALL(getdents64),  CALL(write),
            CALL(prctl),     CALL(sched_getparam), CALL(pipe2),       CALL(dup2),
            CALL(dup3),      CALL(mmap),           CALL(mprotect),    CALL(madvise),
            CALL(getrlimit), CALL(prlimit64),      CALL(sigaltstack), CALL(kill),
            CALL(tgkill),    CALL(uname),          CALL(sysinfo),     CALL(getdents),
            CALL(munmap),    CALL(sched_yield),    CALL(waitid),      CALL(exit),
            CALL(close)},
           {},
           kNoError}}},
        {SyscallSet::kSignal,
         "@signal",
         "the process's own signal handling; sending signals is in @signal-self",
         {},
         {{Action::kAllow,
           {CALL(rt_sigaction), CALL(rt_sigprocmask), CALL(sigaltstack), CALL(rt_sigtimedwait),
            CALL(rt_sigpending), CALL(rt_sigsuspend)},
           {},
           kNoError}}},
        {SyscallSet::kSignalSelf,
         "@signal-self",
         "signals to the process itself (raise, abort), and to its partner where it has one: the "
         "front end ends its parser on ^C. Landlock's signal scoping (ABI 6) holds the same",
         {},
         {{Action::kAllow, {CALL(kill), CALL(tgkill)}, {HELD(0, "pid", kSelf)}, kNoError},
          {Action::kAllow, {CALL(kill)}, {HELD(0, "pid", kPeer)}, kNoError}}},
        {SyscallSet::kStatFd,
         "@stat-fd",
         "the status of an open descriptor (fstat, and fstatat with AT_EMPTY_PATH)",
         {},
         {{Action::kAllow, {CALL(fstat)}, {}, kNoError},
          {Action::kAllow, {CALL(newfstatat)}, {WITH(3, "flags", NAMED(AT_EMPTY_PATH))}, kNoError},
          {Action::kAllow, {CALL(statx)}, {WITH(2, "flags", NAMED(AT_EMPTY_PATH))}, kNoError}}},
        {SyscallSet::kStatTrapped,
         "@stat-trapped",
         "the status of an open descriptor only: fstat, and fstatat answered by the process "
         "itself, as fstat for an empty path with AT_EMPTY_PATH and refused with EACCES for any "
         "other, since a filter cannot read a path; statx says it is not there, so that glibc "
         "falls back to fstatat",
         {},
         {{Action::kAllow, {CALL(fstat)}, {}, kNoError},
          {Action::kTrap, {CALL(newfstatat)}, {}, kNoError},
          {Action::kFail, {CALL(statx)}, {}, NAMED(ENOSYS)}}},
        {SyscallSet::kTerminalQuery,
         "@terminal-query",
         "isatty() (TCGETS) and the terminal's width; nothing that writes to a terminal or its "
         "input queue",
         {},
         {{Action::kAllow,
           {CALL(ioctl)},
           {ONE_OF(1, "request", NAMED(TCGETS), NAMED(TIOCGWINSZ))},
           kNoError}}},
        {SyscallSet::kThread,
         "@thread",
         "new threads, which share the process (its memory, signal handlers, descriptors and "
         "folder, as pthread_create asks), never a new process and never in namespaces of their "
         "own; clone3 says it is not there, so that glibc falls back to clone, whose flags the "
         "filter can read",
         {},
         {{Action::kAllow,
           {CALL(clone)},
           {WITH_NONE_OF(0, "flags", kThreadShares, kNamespaces)},
           kNoError},
          {Action::kFail, {CALL(clone3)}, {}, NAMED(ENOSYS)}}},
        {SyscallSet::kWalk,
         "@walk",
         "the walk: folders listed, entries looked at (their status and links; opening is in "
         "@open-read-only)",
         {},
         {{Action::kAllow,
           {CALL(getdents64), CALL(newfstatat), CALL(statx), CALL(readlinkat), CALL(fstat),
            CALL(stat), CALL(lstat), CALL(readlink), CALL(faccessat), CALL(faccessat2),
            CALL(access)},
           {},
           kNoError}}},
        {SyscallSet::kWriteOwn,
         "@write-own",
         "writes only to the descriptors the process was handed",
         {},
         {{Action::kAllow,
           {CALL(write), CALL(writev), CALL(pwrite64)},
           {HELD(0, "fd", kWrites)},
           kNoError}}},
};

// Rows stand in the order of ProcessPolicy, since policyOf uses the enumerator as the index. Each
// one starts from @basics and adds what its process needs, so a call added to @basics, or to a set
// it names, reaches all four processes. The parser and the writer take @stat-trapped where the
// walker and the fuzzer take @stat-fd, and only the walker has @open-read-only. No row names
// @sanitizer; sanitizerTakesOver reads that set directly.
constexpr Policy kPolicies[] = {
        {ProcessPolicy::kWalker,
         "walker",
         "probe's walker: it walks the paths read-only, hands each file's descriptor to the "
         "parser, and formats what comes back for the front end to print",
         {SyscallSet::kBasics, SyscallSet::kStatFd, SyscallSet::kWriteOwn, SyscallSet::kFdPassing,
          SyscallSet::kOpenReadOnly, SyscallSet::kWalk},
         {true, FileRules::kNothing, true},
         "its filter holds alone: it opens files read-only and makes, writes, renames and "
         "removes none; in a user namespace of its own, where the kernel gives one, no other "
         "process's memory opens through /proc"},
        {ProcessPolicy::kParser,
         "parser",
         "FFmpeg's demuxers, in probe and in rcv, on the descriptors they were handed and "
         "nothing else: it opens no file, and writes only to the descriptors it was started "
         "with",
         {SyscallSet::kBasics, SyscallSet::kStatTrapped, SyscallSet::kWriteOwn,
          SyscallSet::kFdPassing, SyscallSet::kOpenRefused},
         {false, FileRules::kNothing, true},
         "its filter holds alone: it opens no file, and the status of a path is refused in the "
         "process; in an empty root of its own, where the kernel gives one, no path leads "
         "anywhere"},
        {ProcessPolicy::kWriter,
         "writer",
         "rcv's writer: it takes the frames the parser sends, checked, and writes its one "
         "output through the descriptor it was handed; it holds no folder and names nothing",
         {SyscallSet::kBasics, SyscallSet::kStatTrapped, SyscallSet::kWriteOwn,
          SyscallSet::kFdPassing, SyscallSet::kOutput},
         {false, FileRules::kNothing, true},
         "its filter holds alone: it opens, makes, renames and removes no file, and holds no "
         "folder to name one in"},
        {ProcessPolicy::kFuzzer,
         "fuzzer",
         "media_fuzzer: the parser's reading, plus libFuzzer's files in the folders it was given",
         {SyscallSet::kBasics, SyscallSet::kStatFd, SyscallSet::kFuzzerFiles},
         {false, FileRules::kWritingInFolders, true},
         "its filter holds alone: libFuzzer may make, write and remove files wherever its user "
         "may"},
};

// Taking the array by reference keeps its length, which the compiler deduces as N. Any table whose
// rows have an |id| will do, and as the function is constexpr, the two assertions below turn a
// misplaced row into a build error instead of a wrong filter at run time.
template <typename Row, typename Id, size_t N>
constexpr bool indexedByEnum(const Row (&rows)[N], Id count) {
    // The loop looks only at rows that exist, so a table whose last row was left out would pass
    // it. The lookup for that last enumerator would then read past the array's end, which this
    // comparison of lengths rules out.
    if (N != static_cast<size_t>(count)) return false;
    for (size_t i = 0; i < N; ++i) {
        // With the writer's row moved ahead of the parser's, row 1 would carry id 2 and the check
        // would fail. Without it, policyOf(kParser) would hand out the writer's rules.
        if (static_cast<size_t>(rows[i].id) != i) return false;
    }
    return true;
}
// kCount stands one past the last set, so an enumerator added before it fails the build until
// kSets has its row, in the same place.
static_assert(indexedByEnum(kSets, SyscallSet::kCount), "kSets is indexed by SyscallSet");
// The number of policies is written out here as 4. A new policy therefore takes three changes
// together: its enumerator, its row at the matching position, and this number.
static_assert(indexedByEnum(kPolicies, static_cast<ProcessPolicy>(4)),
              "kPolicies is indexed by ProcessPolicy");

// Adds |set| and then, depth first, the sets it names. From @basics the order is @basics,
// @default, @basic-io, @io-event, @signal, @memory-no-exec, @memory, @thread and so on, 14 in all:
// @basics itself, the twelve it names, and @memory, which comes in through @memory-no-exec.
void resolve(SyscallSet set, std::vector<const SyscallSetInfo*>* out) {
    const SyscallSetInfo& info = syscallSet(set);
    // Comparing addresses is enough, because syscallSet returns a reference to the one row a set
    // has in kSets. A set reached by two paths is listed once, at the place where it was first
    // met.
    if (std::find(out->begin(), out->end(), &info) != out->end()) return;
    // Added before the sets it names are followed: should two sets ever name each other, the
    // second visit finds the first already listed and stops, where otherwise the recursion would
    // not end.
    out->push_back(&info);
    for (SyscallSet named : info.sets) resolve(named, out);
}

}  // namespace

const SyscallSetInfo& syscallSet(SyscallSet set) {
    // The index is not checked, so |set| must be one of the real sets; kCount would read past the
    // end. The reference is to a constant table and stays good for the life of the program.
    return kSets[static_cast<size_t>(set)];
}

// Tells whether @sanitizer names the call, whatever other sets say of it. The answer is true for
// execve and ptrace, which @attack kills for, and for clone3, which @thread refuses; it is false
// for futex and ioctl. |callNumber| must be in libseccomp's numbering, as CALL gives it: a call
// this architecture lacks has a negative number of its own there, and still matches itself.
bool sanitizerTakesOver(int callNumber) {
    // Only the set's own rules are read, not those of sets it might name. That covers all of
    // @sanitizer as long as its list of named sets is empty. Its one rule has no argument
    // comparisons either, so the number alone decides; a comparison added there would be passed
    // over here.
    for (const Rule& rule : syscallSet(SyscallSet::kSanitizer).rules) {
        for (const Call& call : rule.calls) {
            if (call.number == callNumber) return true;
        }
    }
    return false;
}

const Policy& policyOf(ProcessPolicy policy) {
    // Unchecked like syscallSet: the assertion on kPolicies makes the row at this index the one
    // whose id was asked for, provided |policy| is one of the four.
    return kPolicies[static_cast<size_t>(policy)];
}

std::vector<const Policy*> allPolicies() {
    std::vector<const Policy*> policies;
    // The loop variable has to be a reference. A copy would put the address of a local in the
    // vector, while these pointers lead into kPolicies and outlive the vector.
    for (const Policy& policy : kPolicies) policies.push_back(&policy);
    return policies;
}

// The match is exact, case included: "parser" gives the parser's row and "Parser" gives nullptr,
// which a caller has to check for. |name| must not be null, since strcmp reads it.
const Policy* findPolicy(const char* name) {
    for (const Policy& policy : kPolicies) {
        if (strcmp(policy.name, name) == 0) return &policy;
    }
    return nullptr;
}

// Flattens a policy's list into the rows that apply, each once and in the order first met. The
// parser's five sets become 18: the 14 that @basics brings, and the four named after it.
std::vector<const SyscallSetInfo*> resolvedSets(std::initializer_list<SyscallSet> sets) {
    std::vector<const SyscallSetInfo*> resolved;
    // One vector serves the whole list, so a set already brought in by an earlier entry is not
    // added again: @memory-no-exec followed by @memory gives two rows, not three.
    for (SyscallSet set : sets) resolve(set, &resolved);
    return resolved;
}

}  // namespace quendra_tool
