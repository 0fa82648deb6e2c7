// SPDX-License-Identifier: Apache-2.0
#include "SignalGuard.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <vector>

namespace quendra_tool {
namespace {

// The signals whose default action ends the process (signal(7)), real-time ones included.
std::vector<int> terminatingSignals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT,
                                SIGBUS,  SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE,
                                SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGVTALRM,
                                SIGPROF, SIGPOLL, SIGPWR,    SIGSYS};
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) signals.push_back(s);
    return signals;
}

constexpr int kMaxSignal = 65;

// What the handler reads: fixed storage, so that it only reads memory and calls unlinkat(),
// sigaction() and raise(), all safe in a handler.
char gName[NAME_MAX + 1];
int gFolder = -1;
volatile sig_atomic_t gGuarding = 0;
struct sigaction gPrevious[kMaxSignal];
bool gInstalled[kMaxSignal];

void removeAndDie(int signal) {
    if (gGuarding) unlinkat(gFolder, gName, 0);
    gGuarding = 0;
    if (signal > 0 && signal < kMaxSignal) sigaction(signal, &gPrevious[signal], nullptr);
    // Blocked until the handler returns, then delivered with the action the tool started with.
    raise(signal);
}

}  // namespace

void SignalGuard::guard(int folder, const std::string& name) {
    if (name.size() >= sizeof(gName)) return;
    memcpy(gName, name.c_str(), name.size() + 1);
    gFolder = folder;
    gGuarding = 1;
    const std::vector<int> signals = terminatingSignals();
    struct sigaction action = {};
    action.sa_handler = removeAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : signals) sigaddset(&action.sa_mask, s);
    for (int s : signals) {
        if (s <= 0 || s >= kMaxSignal || gInstalled[s]) continue;
        gInstalled[s] = sigaction(s, nullptr, &gPrevious[s]) == 0 &&
                        gPrevious[s].sa_handler != SIG_IGN && sigaction(s, &action, nullptr) == 0;
    }
}

void SignalGuard::release() {
    gGuarding = 0;
    for (int s = 1; s < kMaxSignal; ++s) {
        if (gInstalled[s]) sigaction(s, &gPrevious[s], nullptr);
        gInstalled[s] = false;
    }
}

SignalHold::SignalHold() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &mPrevious);
}

SignalHold::~SignalHold() {
    // A signal that came meanwhile is delivered here, as the mask comes off.
    sigprocmask(SIG_SETMASK, &mPrevious, nullptr);
}

}  // namespace quendra_tool
