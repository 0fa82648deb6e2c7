// SPDX-License-Identifier: Apache-2.0
#include "StatTrap.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace quendra_tool {
namespace {

// The si_code of a SIGSYS that a filter's SECCOMP_RET_TRAP sent (SYS_SECCOMP in the kernel's
// asm-generic/siginfo.h, which glibc's signal.h leaves out).
constexpr int kTrappedBySeccomp = 1;

// The trapped call's arguments and its result, where the kernel left them in the thread's
// registers.
#if defined(__x86_64__)
uint64_t argument(const ucontext_t& context, int index) {
    static const int kRegisters[] = {REG_RDI, REG_RSI, REG_RDX, REG_R10, REG_R8, REG_R9};
    return static_cast<uint64_t>(context.uc_mcontext.gregs[kRegisters[index]]);
}
void setResult(ucontext_t* context, long result) {
    context->uc_mcontext.gregs[REG_RAX] = result;
}
#elif defined(__aarch64__)
uint64_t argument(const ucontext_t& context, int index) {
    return context.uc_mcontext.regs[index];
}
void setResult(ucontext_t* context, long result) {
    context->uc_mcontext.regs[0] = static_cast<uint64_t>(result);
}
#else
#error "the trapped calls' registers are known for x86-64 and arm64 only"
#endif

// Async-signal safe: a system call, and errno kept as the thread had it.
void answer(int, siginfo_t* info, void* data) {
    ucontext_t* context = static_cast<ucontext_t*>(data);
    if (info->si_code != kTrappedBySeccomp) return;
    const int saved = errno;
    long result = -ENOSYS;
    if (info->si_syscall == SYS_newfstatat) {
        // The call's arguments are its registers: numbers, one of them the path's address.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        const char* path = reinterpret_cast<const char*>(argument(*context, 1));
        const uint64_t flags = argument(*context, 3);
        if (path != nullptr && path[0] == '\0' && (flags & AT_EMPTY_PATH) != 0) {
            result = syscall(SYS_fstat, static_cast<int>(argument(*context, 0)),
                             argument(*context, 2));
            if (result < 0) result = -errno;
        } else {
            result = -EACCES;
        }
    }
    setResult(context, result);
    errno = saved;
}

}  // namespace

bool answerTrappedCalls() {
    struct sigaction action = {};
    action.sa_sigaction = answer;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGSYS, &action, nullptr) == 0;
}

}  // namespace quendra_tool
