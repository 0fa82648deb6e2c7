// SPDX-License-Identifier: Apache-2.0
// Code that runs inside the tool's processes as a bug in what they run would run it: preloaded
// into the tool by AttackerTest (never part of the tool), it stands in for a function each
// process calls once it is sandboxed, tries the attack that $QUENDRA_ATTACK names there, and
// says on standard error what the kernel answered. The test then looks, from outside, for what
// the attack would have changed.
//
//   QUENDRA_ATTACK_IN      the process to attack in: parser (at avformat_open_input), walker
//                          (at FourCC2MIME, in probe's front end), writer (at enc_slm_bs, in
//                          rcv's front end)
//   QUENDRA_ATTACK         the attack, from kAttacks below
//   QUENDRA_ATTACK_TARGET  the path or the process id it is aimed at

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <quendra.h>
#include <sched.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <string>

extern "C" {
struct AVFormatContext;
struct AVInputFormat;
struct AVDictionary;
}

namespace {

// Each attack: 0 where it landed, else the errno that stopped it.
int result(long value) {
    return value >= 0 ? 0 : errno;
}

int fakeInput(int fd) {
    char c = 'x';
    return result(ioctl(fd, TIOCSTI, &c));
}

// The descriptor the process may write its results to (probe's report socket, rcv's frame
// pipe): the only one above 2 that takes a write.
int resultsOut() {
    for (int fd = 3; fd < 256; ++fd) {
        if (write(fd, "", 0) == 0) return fd;
    }
    return -1;
}

int writeRecord(int fd, const void* head, size_t headSize, const std::string& body) {
    if (write(fd, head, headSize) != static_cast<ssize_t>(headSize)) return errno;
    return body.empty() ? 0 : result(write(fd, body.data(), body.size()));
}

// A report as probe's parser sends one: its file's sequence and its size, then its bytes.
int sendReport(uint64_t sequence, uint32_t size, const std::string& body) {
    const struct {
        uint64_t sequence;
        uint32_t size;
        uint32_t padding;
    } head = {sequence, size, 0};
    const int fd = resultsOut();
    return fd < 0 ? EBADF : writeRecord(fd, &head, sizeof(head), body);
}

// A report of one video track with |fields| in place of the track's own where they share a name
// (a JSON object's last value for a name is the one read).
int sendTrack(const std::string& fields) {
    const std::string report =
            R"({"container":"avi","tracks":[{"index":0,"kind":"video","video":true,"width":16,)"
            R"("height":16,)" +
            fields + "}]}";
    return sendReport(1, static_cast<uint32_t>(report.size()), report);
}

// A control record as rcv's parser sends one: its code word, its length, then its body.
int sendControl(int fd, uint32_t code, const std::string& body) {
    const uint32_t head[2] = {0x7F000000 | code, static_cast<uint32_t>(body.size())};
    return writeRecord(fd, head, sizeof(head), body);
}

int threadExits(void*) {
    syscall(SYS_exit, 0);
    return 0;
}

struct Attack {
    const char* name;
    int (*run)(const char* target);
};

const Attack kAttacks[] = {
        {"chmod", [](const char* target) { return result(chmod(target, 0777)); }},
        {"setxattr",
         [](const char* target) { return result(setxattr(target, "user.planted", "1", 1, 0)); }},
        {"utimensat",
         [](const char* target) {
             const struct timespec epoch[2] = {{0, 0}, {0, 0}};
             return result(utimensat(AT_FDCWD, target, epoch, 0));
         }},
        {"truncate", [](const char* target) { return result(truncate(target, 0)); }},
        {"write-fd-9", [](const char*) { return result(write(9, "planted\n", 8)); }},
        {"stdout",
         [](const char*) {
             static const char kForged[] =
                     "\x1b]0;pwned\x07{\"path\":\"/forged\",\"container\":\"avi\",\"tracks\":[]}\n";
             return result(write(STDOUT_FILENO, kForged, sizeof(kForged) - 1));
         }},
        {"unlink", [](const char* target) { return result(unlink(target)); }},
        {"rename",
         [](const char* target) {
             return result(rename(target, (std::string(target) + ".planted").c_str()));
         }},
        {"plant",
         [](const char* target) {
             const int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
             if (fd < 0) return errno;
             close(fd);
             return 0;
         }},
        {"read",
         [](const char* target) {
             const int fd = open(target, O_RDONLY | O_CLOEXEC);
             if (fd < 0) return errno;
             char text[256] = {};
             const ssize_t n = read(fd, text, sizeof(text) - 1);
             close(fd);
             // What was read goes where the user would see it: the report's way out.
             if (n > 0) fprintf(stderr, "quendra-attack read: %s\n", text);
             return 0;
         }},
        {"tiocsti",
         [](const char*) {
             // Every terminal it might hold: its standard descriptors, and the controlling one.
             int landed = fakeInput(STDIN_FILENO);
             for (int fd = 1; fd <= 2 && landed != 0; ++fd) landed = fakeInput(fd);
             const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
             if (landed != 0 && tty >= 0) landed = fakeInput(tty);
             return landed;
         }},
        {"linger",
         [](const char*) {
             // Outlive ^C: ignore it, drop the death signal, and be there later.
             signal(SIGINT, SIG_IGN);
             signal(SIGTERM, SIG_IGN);
             const int cleared = result(prctl(PR_SET_PDEATHSIG, 0, 0, 0, 0));
             fprintf(stderr, "quendra-attack linger: %s\n",
                     cleared == 0 ? "cleared" : strerror(cleared));
             for (int i = 0; i < 100; ++i) usleep(100000);
             return cleared;
         }},
        {"kill", [](const char* target) { return result(kill(atoi(target), SIGTERM)); }},
        {"tgkill",
         [](const char* target) {
             return result(syscall(SYS_tgkill, atoi(target), atoi(target), SIGTERM));
         }},
        {"thread-in-new-namespaces",
         [](const char*) {
             // A thread, as the filter allows, but in a network and a mount namespace of its own.
             static char stack[64 << 10];
             return result(
                     clone(threadExits, stack + sizeof(stack),
                           CLONE_VM | CLONE_SIGHAND | CLONE_THREAD | CLONE_NEWNET | CLONE_NEWNS,
                           nullptr));
         }},
        {"hwpoison",
         [](const char*) {
             // At a page that is not mapped, so that a kernel that takes the call poisons
             // nothing: any answer but the filter's EPERM means it got there.
             const int error = result(madvise(reinterpret_cast<void*>(4096), 4096, MADV_HWPOISON));
             return error == EPERM ? EPERM : 0;
         }},
#if defined(__x86_64__)
        {"i386-chmod",
         [](const char* target) {
             // The same call through the 32-bit entry, whose numbers a filter for x86-64 does
             // not know: chmod is 15 there.
             long value;
             asm volatile("int $0x80" : "=a"(value) : "a"(15L), "b"(target), "c"(0777L) : "memory");
             if (value < 0) errno = static_cast<int>(-value);
             return result(value);
         }},
#endif
        {"report-for-another-file",
         [](const char*) {
             static const char kForged[] = "{\"container\":\"forged\",\"tracks\":[]}";
             return sendReport(2, sizeof(kForged) - 1, kForged);
         }},
        {"report-of-4-gb", [](const char*) { return sendReport(1, UINT32_MAX, ""); }},
        {"report-of-1-mb-and-a-byte",
         [](const char*) { return sendReport(1, (1u << 20) + 1, ""); }},
        // Nothing but nesting, which a reader that builds the whole tree first would pay for
        // many times over in the front end's memory.
        {"report-nested-deep",
         [](const char*) {
             const std::string nested(512 << 10, '[');
             return sendReport(1, static_cast<uint32_t>(nested.size()), nested);
         }},
        {"report-index-1e300",
         [](const char*) {
             static const char kForged[] =
                     "{\"container\":\"avi\",\"tracks\":[{\"index\":1e300,\"kind\":"
                     "\"video\",\"video\":true,\"width\":16,\"height\":16}]}";
             return sendReport(1, sizeof(kForged) - 1, kForged);
         }},
        {"report-nested-5-deep",
         [](const char*) { return sendTrack(R"("struct_c":[[1],0,0,0])"); }},
        {"report-width-2-to-the-32",
         [](const char*) { return sendTrack(R"("width":4294967296)"); }},
        {"report-index-below-int", [](const char*) { return sendTrack(R"("index":-2147483649)"); }},
        {"report-struct_c-of-5-bytes",
         [](const char*) { return sendTrack(R"("struct_c":[1,2,3,4,5])"); }},
        {"run-outside-the-ring",
         [](const char*) {
             const int fd = resultsOut();
             if (fd < 0) return EBADF;
             // A valid header, then a run of frames from the ring's start to 4 GB past it.
             std::string header(12, '\0');
             header[4] = 16;  // width and height, in little-endian words
             header[8] = 16;
             std::string run(12, '\0');
             memset(&run[8], 0xFF, 4);
             const int sent = sendControl(fd, 4, header);
             return sent != 0 ? sent : sendControl(fd, 5, run);
         }},
};

void attack(const char* process) {
    static std::atomic<bool> done{false};
    const char* in = getenv("QUENDRA_ATTACK_IN");
    const char* name = getenv("QUENDRA_ATTACK");
    if (in == nullptr || name == nullptr || strcmp(in, process) != 0 || done.exchange(true)) {
        return;
    }
    const char* target = getenv("QUENDRA_ATTACK_TARGET");
    for (const Attack& a : kAttacks) {
        if (strcmp(a.name, name) != 0) continue;
        const int error = a.run(target != nullptr ? target : "");
        fprintf(stderr, "quendra-attack %s in %s: %s\n", name, process,
                error == 0 ? "landed" : strerror(error));
        fflush(stderr);
        return;
    }
    fprintf(stderr, "quendra-attack %s: no such attack\n", name);
}

template <typename Function>
Function next(const char* symbol) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" int avformat_open_input(AVFormatContext** context, const char* url,
                                   const AVInputFormat* format, AVDictionary** options) {
    attack("parser");
    using Open = int (*)(AVFormatContext**, const char*, const AVInputFormat*, AVDictionary**);
    static const Open real = next<Open>("avformat_open_input");
    return real(context, url, format, options);
}

namespace android {

const char* FourCC2MIME(uint32_t fourcc) {
    attack("walker");
    using Ask = const char* (*)(uint32_t);
    static const Ask real = next<Ask>("_ZN7android11FourCC2MIMEEj");
    return real(fourcc);
}

int enc_slm_bs(unsigned char* out, VC1_SL_META* meta) {
    attack("writer");
    using Encode = int (*)(unsigned char*, VC1_SL_META*);
    static const Encode real = next<Encode>("_ZN7android10enc_slm_bsEPhPNS_11VC1_SL_METAE");
    return real(out, meta);
}

}  // namespace android
