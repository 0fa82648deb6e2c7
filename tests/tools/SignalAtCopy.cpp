// SPDX-License-Identifier: Apache-2.0
// Preloaded into the tool by the tests (LD_PRELOAD), never built into it: the first time the tool
// copies bytes between files with copy_file_range(), which it does only to write a finished
// output into the old file in place, the process sends itself the signal QUENDRA_TEST_SIGNAL
// names, as a user's ^C would come in the middle of that copy. With QUENDRA_TEST_THREAD_DELAY_MS
// set, every thread the tool starts waits that long before it runs its own code, as a thread
// does on a busy machine that has not yet been given a core.

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using CopyFileRange = ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int);
using ThreadStart = void* (*)(void*);
using PthreadCreate = int (*)(pthread_t*, const pthread_attr_t*, ThreadStart, void*);

bool gSent = false;

struct DelayedStart {
    ThreadStart start;
    void* argument;
    useconds_t delay;
};

void* startLate(void* data) {
    const DelayedStart delayed = *static_cast<DelayedStart*>(data);
    delete static_cast<DelayedStart*>(data);
    usleep(delayed.delay);
    return delayed.start(delayed.argument);
}

}  // namespace

extern "C" ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset,
                                   size_t size, unsigned int flags) {
    static const auto real = reinterpret_cast<CopyFileRange>(dlsym(RTLD_NEXT, "copy_file_range"));
    const char* signal = getenv("QUENDRA_TEST_SIGNAL");
    if (!gSent && signal != nullptr) {
        gSent = true;
        kill(getpid(), atoi(signal));
    }
    return real(in, inOffset, out, outOffset, size, flags);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              ThreadStart start, void* argument) {
    static const auto real = reinterpret_cast<PthreadCreate>(dlsym(RTLD_NEXT, "pthread_create"));
    const char* delay = getenv("QUENDRA_TEST_THREAD_DELAY_MS");
    if (delay == nullptr) return real(thread, attributes, start, argument);
    const useconds_t micros = static_cast<useconds_t>(atoi(delay)) * 1000;
    return real(thread, attributes, startLate, new DelayedStart{start, argument, micros});
}
