// SPDX-License-Identifier: Apache-2.0
#include "Policies.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>

namespace quendra_tool {
namespace {

// The groups, named as systemd's seccomp-util names its sets where one matches, each a list of
// calls allowed whatever their arguments. A call an architecture does not have (open, poll on
// arm64) is passed over when the filter is built.
struct Group {
    const char* name;
    std::initializer_list<int> calls;
};

// What every process of the tool does: exit, threads' own bookkeeping, the time, its own ids.
const Group kDefault = {"@default",
                        {SCMP_SYS(exit),
                         SCMP_SYS(exit_group),
                         SCMP_SYS(futex),
                         SCMP_SYS(set_robust_list),
                         SCMP_SYS(get_robust_list),
                         SCMP_SYS(rseq),
                         SCMP_SYS(set_tid_address),
                         SCMP_SYS(restart_syscall),
                         SCMP_SYS(rt_sigreturn),
                         SCMP_SYS(getpid),
                         SCMP_SYS(gettid),
                         SCMP_SYS(getppid),
                         SCMP_SYS(getuid),
                         SCMP_SYS(geteuid),
                         SCMP_SYS(getgid),
                         SCMP_SYS(getegid),
                         SCMP_SYS(getrandom),
                         SCMP_SYS(clock_gettime),
                         SCMP_SYS(clock_getres),
                         SCMP_SYS(clock_nanosleep),
                         SCMP_SYS(nanosleep),
                         SCMP_SYS(gettimeofday),
                         SCMP_SYS(sched_yield),
                         SCMP_SYS(sched_getaffinity),
                         SCMP_SYS(membarrier)}};

// Memory the allocator maps and returns; mmap, mprotect and madvise are in @memory-no-exec
// below.
const Group kMemory = {"@memory", {SCMP_SYS(brk), SCMP_SYS(munmap), SCMP_SYS(mremap)}};

// Reading and closing what is open (writing is by descriptor, per policy).
const Group kBasicIo = {"@basic-io",
                        {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(pread64), SCMP_SYS(preadv),
                         SCMP_SYS(lseek), SCMP_SYS(close)}};

// Waiting on descriptors: a FIFO's reads wait in poll(), for as long as the deadline leaves.
const Group kIoEvent = {"@io-event", {SCMP_SYS(poll), SCMP_SYS(ppoll)}};

// The process's own signal handling; sending signals is in @signal-self and @signal-peer.
const Group kSignal = {
        "@signal",
        {SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(sigaltstack),
         SCMP_SYS(rt_sigtimedwait), SCMP_SYS(rt_sigpending), SCMP_SYS(rt_sigsuspend)}};

// The walk: folders listed, entries looked at (their status and links; opening is in
// @open-read-only).
const Group kWalk = {
        "@walk",
        {SCMP_SYS(getdents64), SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(readlinkat),
         SCMP_SYS(fstat), SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(readlink), SCMP_SYS(faccessat),
         SCMP_SYS(faccessat2), SCMP_SYS(access)}};

// The writer waits for its parser, and syncs its output under --sync.
const Group kWait = {"@wait", {SCMP_SYS(wait4), SCMP_SYS(waitid)}};
const Group kSync = {"@sync", {SCMP_SYS(fsync), SCMP_SYS(fdatasync)}};

// What only an attack would try, in any of the tool's processes: the process ends at once.
const Group kAttack = {
        "@attack",
        {SCMP_SYS(ptrace), SCMP_SYS(process_vm_readv), SCMP_SYS(process_vm_writev),
         SCMP_SYS(pidfd_getfd), SCMP_SYS(execve), SCMP_SYS(execveat), SCMP_SYS(init_module),
         SCMP_SYS(finit_module), SCMP_SYS(kexec_load), SCMP_SYS(kexec_file_load), SCMP_SYS(bpf),
         SCMP_SYS(userfaultfd), SCMP_SYS(io_uring_setup)}};

// Files the fuzzer's own runtime makes in its corpus folders (Landlock holds where).
const Group kFuzzerFiles = {
        "@fuzzer-files",
        {SCMP_SYS(openat),     SCMP_SYS(open),       SCMP_SYS(mkdirat),   SCMP_SYS(mkdir),
         SCMP_SYS(unlinkat),   SCMP_SYS(unlink),     SCMP_SYS(renameat),  SCMP_SYS(rename),
         SCMP_SYS(write),      SCMP_SYS(writev),     SCMP_SYS(pwrite64),  SCMP_SYS(ftruncate),
         SCMP_SYS(getdents64), SCMP_SYS(newfstatat), SCMP_SYS(fstat),     SCMP_SYS(stat),
         SCMP_SYS(getrusage),  SCMP_SYS(setitimer),  SCMP_SYS(getitimer), SCMP_SYS(prlimit64),
         SCMP_SYS(kill),       SCMP_SYS(tgkill),     SCMP_SYS(dup),       SCMP_SYS(dup2),
         SCMP_SYS(dup3),       SCMP_SYS(pipe2),      SCMP_SYS(uname),     SCMP_SYS(sysinfo)}};

// What a sanitizer's runtime does (see Sandbox.h): new processes and programs, tracing, reading.
const Group kSanitizerRuntime = {
        "@sanitizer", {SCMP_SYS(clone),     SCMP_SYS(clone3),      SCMP_SYS(fork),
                       SCMP_SYS(vfork),     SCMP_SYS(execve),      SCMP_SYS(ptrace),
                       SCMP_SYS(wait4),     SCMP_SYS(openat),      SCMP_SYS(open),
                       SCMP_SYS(readlink),  SCMP_SYS(readlinkat),  SCMP_SYS(newfstatat),
                       SCMP_SYS(fstat),     SCMP_SYS(stat),        SCMP_SYS(getdents64),
                       SCMP_SYS(write),     SCMP_SYS(prctl),       SCMP_SYS(sched_getparam),
                       SCMP_SYS(pipe2),     SCMP_SYS(dup2),        SCMP_SYS(dup3),
                       SCMP_SYS(mmap),      SCMP_SYS(mprotect),    SCMP_SYS(getrlimit),
                       SCMP_SYS(prlimit64), SCMP_SYS(sigaltstack), SCMP_SYS(kill),
                       SCMP_SYS(tgkill),    SCMP_SYS(uname),       SCMP_SYS(sysinfo),
                       SCMP_SYS(getdents),  SCMP_SYS(munmap),      SCMP_SYS(sched_yield),
                       SCMP_SYS(waitid),    SCMP_SYS(exit),        SCMP_SYS(close)}};

// A comparison of argument |arg| (0 to 5): equal to |value|, or equal to |value| under |mask|.
scmp_arg_cmp equals(unsigned arg, scmp_datum_t value) {
    return {arg, SCMP_CMP_EQ, value, 0};
}
scmp_arg_cmp maskedEquals(unsigned arg, scmp_datum_t mask, scmp_datum_t value) {
    return {arg, SCMP_CMP_MASKED_EQ, mask, value};
}

class RuleList {
  public:
    explicit RuleList(std::vector<SyscallRule>* rules) : mRules(*rules) {}

    void allow(const Group& group) { add(group, SCMP_ACT_ALLOW); }
    void add(const Group& group, uint32_t action) {
        for (int call : group.calls) mRules.push_back({call, action, {}});
    }
    void allowWhere(int call, std::vector<scmp_arg_cmp> args) {
        mRules.push_back({call, SCMP_ACT_ALLOW, std::move(args)});
    }
    // |call| allowed where argument |arg| is one of |values|.
    void allowFor(int call, unsigned arg, std::initializer_list<scmp_datum_t> values) {
        for (scmp_datum_t value : values) {
            allowWhere(call, {equals(arg, value)});
        }
    }
    void allowFor(int call, unsigned arg, const std::vector<int>& values) {
        for (int value : values) {
            allowWhere(call, {equals(arg, static_cast<scmp_datum_t>(value))});
        }
    }
    void refuse(int call, uint32_t action, std::vector<scmp_arg_cmp> args = {}) {
        mRules.push_back({call, action, std::move(args)});
    }

  private:
    std::vector<SyscallRule>& mRules;
};

// @memory-no-exec: mappings and protections that never make memory executable (FFmpeg's
// demuxers, built without JIT, need none; a sanitizer's runtime does), and the advice an
// allocator gives about its own pages. Not MADV_HWPOISON or MADV_SOFT_OFFLINE, with which a
// process with CAP_SYS_ADMIN takes physical pages out of the machine until it restarts.
void memoryWithoutExec(RuleList& rules) {
    rules.allow(kMemory);
    for (int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)}) {
        rules.allowWhere(call, {maskedEquals(2, PROT_EXEC, 0)});
    }
    rules.allowFor(SCMP_SYS(madvise), 2,
                   {MADV_NORMAL, MADV_RANDOM, MADV_SEQUENTIAL, MADV_WILLNEED, MADV_DONTNEED,
                    MADV_FREE, MADV_DONTFORK, MADV_DOFORK, MADV_HUGEPAGE, MADV_NOHUGEPAGE,
                    MADV_DONTDUMP, MADV_DODUMP});
}

// @thread: new threads, which share the process (its memory, signal handlers, descriptors and
// folder, as pthread_create asks), never a new process, and never in namespaces of their own,
// which a process with CAP_SYS_ADMIN could otherwise give a thread. clone3 says it is not there,
// so that glibc falls back to clone, whose flags the filter can read.
void threads(RuleList& rules) {
    constexpr scmp_datum_t kShared =
            CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD;
    constexpr scmp_datum_t kNamespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS |
                                         CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
    rules.allowWhere(SCMP_SYS(clone), {maskedEquals(0, kShared | kNamespaces, kShared)});
    rules.refuse(SCMP_SYS(clone3), SCMP_ACT_ERRNO(ENOSYS));
}

// @fcntl-status: a descriptor's flags read and set (O_NONBLOCK), and duplicates above 2.
void descriptorStatus(RuleList& rules) {
    rules.allowFor(SCMP_SYS(fcntl), 1,
                   {F_GETFL, F_SETFL, F_GETFD, F_SETFD, F_DUPFD_CLOEXEC, F_GETPIPE_SZ});
}

// @terminal-query: isatty() (TCGETS) and the terminal's width; nothing that writes to a terminal
// or its input queue. TIOCSTI and TIOCLINUX, which fake input, end the process.
void terminalQuery(RuleList& rules) {
    rules.allowFor(SCMP_SYS(ioctl), 1, {TCGETS, TIOCGWINSZ});
    rules.refuse(SCMP_SYS(ioctl), SCMP_ACT_KILL_PROCESS,
                 {equals(1, static_cast<scmp_datum_t>(TIOCSTI))});
    rules.refuse(SCMP_SYS(ioctl), SCMP_ACT_KILL_PROCESS,
                 {equals(1, static_cast<scmp_datum_t>(TIOCLINUX))});
}

// @prctl-name: a thread's name, read and set; never the death signal, dumpability or filters.
void threadName(RuleList& rules) {
    rules.allowFor(SCMP_SYS(prctl), 0, {PR_SET_NAME, PR_GET_NAME});
}

// @limits-read: the process's limits, read (glibc asks for the stack's), never set.
void limitsRead(RuleList& rules) {
    rules.allowWhere(SCMP_SYS(prlimit64), {equals(0, 0), equals(2, 0)});
    rules.allowWhere(SCMP_SYS(getrlimit), {});
}

// @signal-self: signals to the process itself (raise, abort), and to its partner where it has
// one: the front end ends its parser on ^C. Landlock's signal scoping (ABI 6) holds the same.
void signalsTo(RuleList& rules, pid_t peer) {
    const pid_t self = getpid();
    for (int call : {SCMP_SYS(kill), SCMP_SYS(tgkill)}) {
        rules.allowWhere(call, {equals(0, static_cast<scmp_datum_t>(self))});
    }
    if (peer > 0) {
        rules.allowWhere(SCMP_SYS(kill), {equals(0, static_cast<scmp_datum_t>(peer))});
    }
}

// @stat-fd: the status of an open descriptor (fstat, and fstatat with AT_EMPTY_PATH), not of a
// path.
void statusOfOpen(RuleList& rules) {
    rules.allowWhere(SCMP_SYS(fstat), {});
    rules.allowWhere(SCMP_SYS(newfstatat), {maskedEquals(3, AT_EMPTY_PATH, AT_EMPTY_PATH)});
    rules.allowWhere(SCMP_SYS(statx), {maskedEquals(2, AT_EMPTY_PATH, AT_EMPTY_PATH)});
}

// @open-read-only: open and openat for reading only: no O_WRONLY or O_RDWR, nothing made,
// truncated or appended to.
void openReadOnly(RuleList& rules) {
    // O_TMPFILE includes O_DIRECTORY's bit, which a folder is opened with.
    constexpr scmp_datum_t kWriting =
            O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY) | O_EXCL;
    rules.allowWhere(SCMP_SYS(openat), {maskedEquals(2, kWriting, 0)});
    rules.allowWhere(SCMP_SYS(open), {maskedEquals(1, kWriting, 0)});
}

// The process's own threads, memory, signals and descriptors: what every policy starts from.
void processBasics(RuleList& rules, const Descriptors& descriptors, bool sanitizer) {
    rules.allow(kDefault);
    rules.allow(kBasicIo);
    rules.allow(kIoEvent);
    rules.allow(kSignal);
    if (sanitizer) {
        rules.allow(kMemory);
        rules.allowWhere(SCMP_SYS(madvise), {});
        rules.allow(kSanitizerRuntime);
    } else {
        memoryWithoutExec(rules);
        threads(rules);
    }
    for (int call : kAttack.calls) {
        const auto& needed = kSanitizerRuntime.calls;
        if (sanitizer && std::find(needed.begin(), needed.end(), call) != needed.end()) continue;
        rules.refuse(call, SCMP_ACT_KILL_PROCESS);
    }
    descriptorStatus(rules);
    terminalQuery(rules);
    threadName(rules);
    limitsRead(rules);
    signalsTo(rules, descriptors.peer);
    statusOfOpen(rules);
}

// @write-own: writes only to the descriptors the process was given; @fd-passing: messages only
// on its own sockets.
void ownDescriptors(RuleList& rules, const Descriptors& descriptors) {
    for (int call : {SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(pwrite64)}) {
        rules.allowFor(call, 0, descriptors.writes);
    }
    for (int call : {SCMP_SYS(sendmsg), SCMP_SYS(recvmsg)}) {
        rules.allowFor(call, 0, descriptors.sockets);
    }
}

// @output: the writer's files: reserved, cut to length, copied into and given the mode, owner
// and ACL of the file they replace only through the descriptors it holds, and named only in the
// output's folder.
void outputFiles(RuleList& rules, const Descriptors& descriptors) {
    for (int call :
         {SCMP_SYS(fallocate), SCMP_SYS(ftruncate), SCMP_SYS(fchown), SCMP_SYS(fsetxattr)}) {
        rules.allowFor(call, 0, descriptors.writes);
    }
    // A replaced file's set-id bits are not carried over, so no mode the writer sets has them.
    for (int fd : descriptors.writes) {
        rules.allowWhere(SCMP_SYS(fchmod), {equals(0, static_cast<scmp_datum_t>(fd)),
                                            maskedEquals(1, S_ISUID | S_ISGID, 0)});
    }
    rules.allowFor(SCMP_SYS(copy_file_range), 2, descriptors.writes);
    rules.allow(kSync);
    rules.allow(kWait);
    if (descriptors.folder < 0) return;
    const scmp_datum_t folder = static_cast<scmp_datum_t>(descriptors.folder);
    // A scratch file without a name is named by linking /proc/self/fd/N into the folder.
    rules.allowWhere(SCMP_SYS(linkat), {equals(2, folder)});
    for (int call : {SCMP_SYS(renameat), SCMP_SYS(renameat2)}) {
        rules.allowWhere(call, {equals(0, folder), equals(2, folder)});
    }
    rules.allowWhere(SCMP_SYS(unlinkat), {equals(0, folder)});
}

}  // namespace

const char* policyName(ProcessPolicy policy) {
    switch (policy) {
        case ProcessPolicy::kWalker:
            return "walker";
        case ProcessPolicy::kParser:
            return "parser";
        case ProcessPolicy::kWriter:
            return "writer";
        case ProcessPolicy::kFuzzer:
            break;
    }
    return "fuzzer";
}

std::vector<SyscallRule> policyRules(ProcessPolicy policy, const Descriptors& descriptors,
                                     bool sanitizer) {
    std::vector<SyscallRule> list;
    RuleList rules(&list);
    processBasics(rules, descriptors, sanitizer);
    switch (policy) {
        case ProcessPolicy::kParser:
            ownDescriptors(rules, descriptors);
            // FFmpeg's iconv looks for its modules, and finds none, as under Landlock.
            if (!sanitizer) {
                rules.refuse(SCMP_SYS(openat), SCMP_ACT_ERRNO(EACCES));
                rules.refuse(SCMP_SYS(open), SCMP_ACT_ERRNO(EACCES));
            }
            break;
        case ProcessPolicy::kWalker:
            ownDescriptors(rules, descriptors);
            openReadOnly(rules);
            rules.allow(kWalk);
            rules.allow(kWait);
            break;
        case ProcessPolicy::kWriter:
            ownDescriptors(rules, descriptors);
            outputFiles(rules, descriptors);
            break;
        case ProcessPolicy::kFuzzer:
            rules.allow(kFuzzerFiles);
            break;
    }
    return list;
}

}  // namespace quendra_tool
