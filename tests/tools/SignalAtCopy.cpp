// Preloaded into the tool by the tests (LD_PRELOAD), never built into it: the first time the tool
// copies bytes between files with copy_file_range(), which it does only to write a finished
// output into the old file in place, the process sends itself the signal QUENDRA_TEST_SIGNAL
// names, as a user's ^C would come in the middle of that copy.

#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using CopyFileRange = ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned int);

bool gSent = false;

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
