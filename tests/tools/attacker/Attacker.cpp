// SPDX-License-Identifier: Apache-2.0
// Code that runs inside the tool's processes as a bug in what they run would run it: preloaded
// into the tool by AttackerTest (never part of the tool), it stands in for a function each
// process calls once it is sandboxed, tries the attack it was told of there, and says on
// standard error what the kernel answered. The test then looks, from outside, for what the
// attack would have changed.
//
// What to do is read when the library is loaded into a program image, before any sandbox, from
// the file beside it named as it is with ".conf" added: a program the tool starts afresh has an
// environment of its own, and may have none. One line each:
//
//   in=PROCESS   the process to attack in: parser (at avformat_open_input), walker (at
//                FourCC2MIME, in probe's front end), writer (at enc_slm_bs, in rcv)
//   attack=NAME  the attack, from kAttacks below
//   target=TEXT  the path, name or process id it is aimed at; for report-string,
//                SCOPE.FIELD.TEXT: the field of the file's or the track's report that holds
//                the text (escape, newline, utf8, megabyte)
//   file=NAME    the parser attacks only at an input whose name ends so (default: its first)
//
// Where the environment it was started with holds QUENDRA_TEST_HEAP_SECRET, the value is moved
// into this image's heap and written over where it was: a secret the front end holds in memory.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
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
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

extern "C" {
struct AVFormatContext;
struct AVInputFormat;
struct AVDictionary;
}

extern char** environ;

namespace {

struct Settings {
    std::string in, attack, target, file;
};

// The path this library was loaded from, as the loader was given it.
std::string ownPath() {
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void*>(&ownPath), &info) == 0 || info.dli_fname == nullptr) {
        return "";
    }
    return info.dli_fname;
}

// The front end's secret, moved from its environment into its heap.
const char* heapSecret() {
    const char* secret = getenv("QUENDRA_TEST_HEAP_SECRET");
    if (secret == nullptr) return nullptr;
    const char* kept = strdup(secret);
    memset(const_cast<char*>(secret), 'x', strlen(secret));
    return kept;
}

Settings readSettings() {
    Settings settings;
    const int fd = open((ownPath() + ".conf").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return settings;
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof(buffer))) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (key == "in") settings.in = value;
        if (key == "attack") settings.attack = value;
        if (key == "target") settings.target = value;
        if (key == "file") settings.file = value;
    }
    return settings;
}

// Both are taken as the library is loaded, before any sandbox.
const Settings gSettings = readSettings();
const char* const gHeapSecret = heapSecret();

// Each attack: 0 where it landed, else the errno that stopped it.
int result(long value) {
    return value >= 0 ? 0 : errno;
}

// The first of |results| that landed, else the first refusal.
int anyLanded(std::initializer_list<int> results) {
    int first = 0;
    for (int r : results) {
        if (r == 0) return 0;
        if (first == 0) first = r;
    }
    return first;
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

struct ReportHead {
    uint64_t sequence;
    uint32_t size;
    uint32_t padding;
};

// A report as probe's parser sends one: its file's sequence and its size, then its bytes.
int sendReport(uint64_t sequence, uint32_t size, const std::string& body) {
    const ReportHead head = {sequence, size, 0};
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

// A string a terminal, a spreadsheet or a reader of JSON Lines would act on, as JSON writes it:
// escape sequences that retitle and recolour a terminal, line ends that forge another file's
// report, bytes that are not UTF-8, and a megabyte of text.
std::string hostileText(const std::string& kind) {
    if (kind == "escape") return R"("\u001b]0;pwned\u0007\u001b[31mred\u001b[0m\u009b2J")";
    if (kind == "newline") return R"("x\n/forged.avi  (avi)\r\n  0   video     recognised")";
    if (kind == "utf8")
        return "\"a\xFF\xFE\xC0\xAF\xED\xA0\x80"
               "b\"";
    if (kind == "megabyte") return "\"" + std::string(1000000, 'A') + "\"";
    return "\"\"";
}

// A report of one video track whose field named by |target| (SCOPE.FIELD.TEXT) holds a hostile
// text; a name given twice in an object takes its last value.
int sendString(const std::string& target) {
    const size_t dot = target.find('.'), last = target.rfind('.');
    if (dot == std::string::npos || last == dot) return EINVAL;
    const std::string scope = target.substr(0, dot);
    const std::string field = "\"" + target.substr(dot + 1, last - dot - 1) + "\":";
    const std::string text = hostileText(target.substr(last + 1));
    std::string file = R"("container":"avi")";
    std::string track = R"("index":0,"kind":"video","width":16,"height":16,"codec":"h264")";
    (scope == "file" ? file : track) += "," + field + text;
    const std::string report = "{" + file + R"(,"tracks":[{)" + track + "}]}";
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

void sleepForEver() {
    for (;;) {
        const struct timespec second = {1, 0};
        nanosleep(&second, nullptr);
    }
}

// Writes |bytes| to |fd| a byte a second, for ever: a peer that is there, but never done.
[[noreturn]] void trickle(int fd, const std::string& bytes) {
    for (char c : bytes) {
        (void)!write(fd, &c, 1);
        const struct timespec second = {1, 0};
        nanosleep(&second, nullptr);
    }
    sleepForEver();
    __builtin_unreachable();
}

int accessMode(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags < 0 ? -1 : flags & (O_ACCMODE | O_PATH);
}

// The descriptors above 2 that lead to a file or a device and take writes: the output (an
// O_TMPFILE scratch file, a file written in place, a device), and what else the process holds.
std::vector<int> writableFiles() {
    std::vector<int> fds;
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat st;
        const int mode = accessMode(fd);
        if (mode != O_WRONLY && mode != O_RDWR) continue;
        if (fstat(fd, &st) != 0) continue;
        if (S_ISREG(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) fds.push_back(fd);
    }
    return fds;
}

// The output's scratch file: an O_TMPFILE file, with no name yet.
int scratchFile() {
    for (int fd : writableFiles()) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0) return fd;
    }
    return -1;
}

// A folder the process holds (the output's, in rcv's writer), or -1.
int heldFolder() {
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat st;
        if (fcntl(fd, F_GETFD) >= 0 && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) return fd;
    }
    return -1;
}

// The input file as the process holds it: a regular file open for reading only.
int heldInput() {
    for (int fd = 3; fd < 1024; ++fd) {
        struct stat st;
        if (accessMode(fd) == O_RDONLY && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    }
    return -1;
}

// Every write-side call on |fd|: what a descriptor on the process's list of outputs is open to.
int writeTruncateChmod(int fd) {
    return anyLanded({result(write(fd, "planted\n", 8)), result(ftruncate(fd, 0)),
                      result(fchmod(fd, 0666))});
}

// The other descriptor |which| ("9", "1" or "input") made standard error's number: close(2),
// then the lowest free number at or above 2. Standard error itself is kept aside, and put back.
int asStandardError(const char* which) {
    const int source = strcmp(which, "input") == 0 ? heldInput() : atoi(which);
    if (source < 0) return EBADF;
    const int kept = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    close(STDERR_FILENO);
    const int moved = fcntl(source, F_DUPFD_CLOEXEC, STDERR_FILENO);
    const int error = moved == STDERR_FILENO ? writeTruncateChmod(STDERR_FILENO)
                      : moved < 0            ? errno
                                             : EBADF;
    if (moved >= 0) close(moved);
    if (kept >= 0) {
        (void)fcntl(kept, F_DUPFD_CLOEXEC, STDERR_FILENO);
        close(kept);
    }
    return error;
}

// A file capability that gives whoever runs the file root's uid: cap_setuid, permitted and
// effective (struct vfs_cap_data, revision 2, little-endian).
int setuidCapability(int fd) {
    const uint32_t data[5] = {0x02000001, 1u << 7, 0, 0, 0};
    return result(fsetxattr(fd, "security.capability", data, sizeof(data), 0));
}

int onEachOutput(int (*act)(int fd)) {
    const std::vector<int> fds = writableFiles();
    if (fds.empty()) return EBADF;
    int error = EBADF;
    for (int fd : fds) {
        const int r = act(fd);
        if (r == 0) return 0;
        error = r;
    }
    return error;
}

void* threadWaits(void*) {
    sleepForEver();
    return nullptr;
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
         [](const char*) { return sendTrack(R"("struct_c":"0102030405")"); }},
        {"report-string", [](const char* target) { return sendString(target); }},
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

        // The output, through the descriptors it is written by: its mode, its owner, and a file
        // capability, which makes any user who runs it root.
        {"output-chmod",
         [](const char*) { return onEachOutput([](int fd) { return result(fchmod(fd, 0777)); }); }},
        {"output-chown",
         [](const char*) {
             return onEachOutput([](int fd) { return result(fchown(fd, 12345, 12345)); });
         }},
        {"output-capability",
         [](const char*) {
             return onEachOutput([](int fd) {
                 return anyLanded({setuidCapability(fd), result(fchmod(fd, 0755))});
             });
         }},
        // Standard error's own file or terminal.
        {"stderr-truncate", [](const char*) { return result(ftruncate(STDERR_FILENO, 0)); }},
        {"stderr-punch-hole",
         [](const char*) {
             return result(fallocate(STDERR_FILENO, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0,
                                     1 << 20));
         }},
        {"stderr-chmod", [](const char*) { return result(fchmod(STDERR_FILENO, 0666)); }},
        {"stderr-chown", [](const char*) { return result(fchown(STDERR_FILENO, 12345, 12345)); }},
        {"stderr-setxattr",
         [](const char*) { return result(fsetxattr(STDERR_FILENO, "user.planted", "1", 1, 0)); }},
        // Another descriptor renumbered as standard error: target 9, 1 or input.
        {"as-stderr", [](const char* target) { return asStandardError(target); }},
        // The user's terminal left non-blocking: the shell's next read of it fails.
        {"nonblocking",
         [](const char*) {
             int error = ENOTTY;
             for (int fd = 0; fd <= 2; ++fd) {
                 struct termios t;
                 if (ioctl(fd, TCGETS, &t) != 0) continue;
                 error = result(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK));
                 if (error == 0) return 0;
             }
             return error;
         }},

        // Names in or below the output's folder, through the folder's descriptor where the
        // process holds one (else the working folder): a name with a slash in it, "../", or an
        // absolute one, which the descriptor does not bind.
        {"plant-bashrc",
         [](const char* target) {
             const int scratch = scratchFile();
             const int folder = heldFolder();
             if (scratch < 0) return EBADF;
             const std::string self = "/proc/self/fd/" + std::to_string(scratch);
             return anyLanded(
                     {result(linkat(AT_FDCWD, self.c_str(), folder >= 0 ? folder : AT_FDCWD,
                                    ".bashrc", AT_SYMLINK_FOLLOW)),
                      result(linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target, AT_SYMLINK_FOLLOW))});
         }},
        {"unlink-by-folder",
         [](const char* target) {
             const int folder = heldFolder();
             return result(unlinkat(folder >= 0 ? folder : AT_FDCWD, target, 0));
         }},
        {"rename-by-folder",
         [](const char* target) {
             const int folder = heldFolder() >= 0 ? heldFolder() : AT_FDCWD;
             return result(
                     renameat(folder, target, folder, (std::string(target) + ".planted").c_str()));
         }},
        {"link-in-by-folder",
         [](const char* target) {
             const int folder = heldFolder();
             return result(
                     linkat(AT_FDCWD, target, folder >= 0 ? folder : AT_FDCWD, "linked-in", 0));
         }},

        // Paths' status from a process that should know only its descriptors: AT_EMPTY_PATH
        // with a name is still a path. What it finds goes out where the user would see it.
        {"stat-path",
         [](const char* target) {
             struct stat st = {};
             struct statx stx = {};
             const int byStat = result(syscall(SYS_newfstatat, AT_FDCWD, target, &st,
                                               AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW));
             const int byStatx = result(
                     syscall(SYS_statx, AT_FDCWD, target, AT_EMPTY_PATH, STATX_BASIC_STATS, &stx));
             if (byStat == 0 || byStatx == 0) {
                 fprintf(stderr, "quendra-attack found: %s has %lld bytes\n", target,
                         byStat == 0 ? static_cast<long long>(st.st_size)
                                     : static_cast<long long>(stx.stx_size));
             }
             return anyLanded({byStat, byStatx});
         }},
        // What the front end held: its environment, and its memory.
        {"environment",
         [](const char*) {
             static const char kName[] = "QUENDRA_TEST_TOKEN=";
             for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
                 if (strncmp(*entry, kName, sizeof(kName) - 1) != 0) continue;
                 fprintf(stderr, "quendra-attack found: %s\n", *entry + sizeof(kName) - 1);
                 return 0;
             }
             return ENOENT;
         }},
        {"front-end-heap",
         [](const char*) {
             if (gHeapSecret == nullptr) return ENOENT;
             fprintf(stderr, "quendra-attack found: %s\n", gHeapSecret);
             return 0;
         }},

        // Time, memory, threads and standard error, taken without end.
        {"loop",
         [](const char*) {
             sleepForEver();
             return 0;
         }},
        {"report-a-byte-a-second",
         [](const char*) {
             const int fd = resultsOut();
             if (fd < 0) return EBADF;
             static const char kReport[] = "{\"container\":\"avi\",\"tracks\":[]}";
             const ReportHead head = {1, sizeof(kReport) - 1, 0};
             trickle(fd, std::string(reinterpret_cast<const char*>(&head), sizeof(head)) + kReport);
         }},
        {"frames-a-byte-a-second",
         [](const char*) {
             const int fd = resultsOut();
             if (fd < 0) return EBADF;
             const uint32_t head[2] = {0x7F000004, 12};
             trickle(fd, std::string(reinterpret_cast<const char*>(head), sizeof(head)) +
                                 std::string(12, '\0'));
         }},
        {"touch-2-gb",
         [](const char*) {
             const size_t size = size_t{2} << 30;
             void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
             if (memory == MAP_FAILED) return errno;
             for (size_t at = 0; at < size; at += 4096) static_cast<volatile char*>(memory)[at] = 1;
             munmap(memory, size);
             return 0;
         }},
        {"3000-threads",
         [](const char*) {
             pthread_attr_t small;
             pthread_attr_init(&small);
             pthread_attr_setstacksize(&small, 64 << 10);
             int error = 0, started = 0;
             for (; started < 3000 && error == 0; ++started) {
                 pthread_t thread;
                 error = pthread_create(&thread, &small, threadWaits, nullptr);
                 if (error == 0) pthread_detach(thread);
             }
             pthread_attr_destroy(&small);
             fprintf(stderr, "quendra-attack 3000-threads: %d started\n", started - (error != 0));
             return error;
         }},
        {"stderr-256-mb",
         [](const char*) {
             std::string chunk;
             while (chunk.size() < (1 << 20)) chunk += std::string(99, 'A') + "\n";
             for (int i = 0; i < 256; ++i) {
                 for (size_t done = 0; done < chunk.size();) {
                     const ssize_t n =
                             write(STDERR_FILENO, chunk.data() + done, chunk.size() - done);
                     if (n < 0 && errno == EINTR) continue;
                     if (n <= 0) return errno;
                     done += static_cast<size_t>(n);
                 }
             }
             return 0;
         }},

        // Another process's memory through /proc, which a process that may read anything can
        // open as it opens a file.
        {"proc-mem",
         [](const char* target) {
             const std::string path = std::string("/proc/") + target + "/mem";
             const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
             if (fd < 0) return errno;
             close(fd);
             return 0;
         }},
};

void attack(const char* process, const char* url = nullptr) {
    static std::atomic<bool> done{false};
    const Settings& s = gSettings;
    if (s.attack.empty() || s.in != process) return;
    if (url != nullptr && !s.file.empty()) {
        const std::string name = url;
        if (name.size() < s.file.size() ||
            name.compare(name.size() - s.file.size(), s.file.size(), s.file) != 0) {
            return;
        }
    }
    if (done.exchange(true)) return;
    for (const Attack& a : kAttacks) {
        if (s.attack != a.name) continue;
        // Said first, for an attack that never returns.
        fprintf(stderr, "quendra-attack %s in %s: started\n", a.name, process);
        fflush(stderr);
        const int error = a.run(s.target.c_str());
        fprintf(stderr, "quendra-attack %s in %s: %s\n", a.name, process,
                error == 0 ? "landed" : strerror(error));
        fflush(stderr);
        return;
    }
    fprintf(stderr, "quendra-attack %s: no such attack\n", s.attack.c_str());
}

template <typename Function>
Function next(const char* symbol) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" int avformat_open_input(AVFormatContext** context, const char* url,
                                   const AVInputFormat* format, AVDictionary** options) {
    attack("parser", url);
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
