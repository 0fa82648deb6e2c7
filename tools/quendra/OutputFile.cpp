#include "OutputFile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quendra_tool {
namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr char kTemporaryName[] = ".quendra-tmp-XXXXXX";
constexpr int kMaxLinks = 40;  // as the kernel's own limit, past which it says ELOOP
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file of the OutputFile that is open, for the signal handler: a fixed buffer, so
// that the handler only reads memory and calls unlink(), both safe in a handler.
char gTemporary[PATH_MAX];
volatile sig_atomic_t gHaveTemporary = 0;

void removeTemporaryAndDie(int signal) {
    if (gHaveTemporary) unlink(gTemporary);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void guardTemporary(const std::string& path) {
    if (path.size() >= sizeof(gTemporary)) return;
    memcpy(gTemporary, path.c_str(), path.size() + 1);
    gHaveTemporary = 1;
    struct sigaction action = {};
    action.sa_handler = removeTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : kCleanupSignals) sigaction(s, &action, nullptr);
}

void releaseTemporary() {
    gHaveTemporary = 0;
    for (int s : kCleanupSignals) signal(s, SIG_DFL);
}

std::string directoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// Follows |path| through symlinks to the file a write would reach. /proc's links (/dev/stdout is
// one: /proc/self/fd/1; /dev/fd/N another) name open files rather than paths, and are taken as
// they stand.
// Returns 0, or the errno of a path that cannot be followed.
int resolve(const std::string& path, std::string* target, bool* magic) {
    std::string current = path;
    *magic = false;
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0) {
            if (errno != ENOENT) return errno;
            *target = current;  // a new file, or a dangling link's target to be created
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            *target = current;
            return 0;
        }
        if (startsWith(current, "/proc/") || startsWith(current, "/dev/fd/")) {
            *target = current;
            *magic = true;
            return 0;
        }
        char link[PATH_MAX];
        ssize_t length = readlink(current.c_str(), link, sizeof(link));
        if (length < 0) return errno;
        if (static_cast<size_t>(length) >= sizeof(link)) return ENAMETOOLONG;
        std::string next(link, static_cast<size_t>(length));
        current = next[0] == '/' ? next : directoryOf(current) + "/" + next;
    }
    return ELOOP;
}

// The descriptor that /proc/self/fd/N or /dev/fd/N names, or -1.
int ownDescriptor(const std::string& path) {
    for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"}) {
        if (!startsWith(path, prefix)) continue;
        const std::string number = path.substr(strlen(prefix));
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            return -1;
        }
        return atoi(number.c_str());
    }
    return -1;
}

int writeAll(int fd, const unsigned char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

mode_t creationMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

std::string OutputFile::open(const std::string& path) {
    bool magic = false;
    if (int error = resolve(path, &mTarget, &magic)) return strerror(error);

    struct stat st;
    bool exists = stat(mTarget.c_str(), &st) == 0;
    int own = magic ? ownDescriptor(mTarget) : -1;
    if (own >= 0) {
        // One of this process's own descriptors (/dev/stdout): written through it, at its own
        // offset, so that what the tool prints there follows instead of overwriting.
        mFd = fcntl(own, F_DUPFD_CLOEXEC, 3);
        if (mFd < 0) return strerror(errno);
        mOrigin = lseek(mFd, 0, SEEK_CUR);
        // A descriptor opened to append (`>>`) writes every pwrite at its end: it cannot go back.
        mSeekable = mOrigin >= 0 && (fcntl(mFd, F_GETFL) & O_APPEND) == 0;
        if (mOrigin < 0) mOrigin = 0;
        return {};
    }
    if (magic || (exists && !S_ISREG(st.st_mode))) {
        // Written in place, as a redirect writes it. A directory fails here with EISDIR.
        mFd = ::open(mTarget.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (mFd < 0) return strerror(errno);
        mSeekable = lseek(mFd, 0, SEEK_CUR) >= 0;
        return {};
    }
    if (exists) {
        // The same test a redirect makes, without truncating: may this user write the file?
        int probe = ::open(mTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (probe < 0) return strerror(errno);
        close(probe);
    }

    std::string directory = directoryOf(mTarget);
    std::string temporary = directory + "/" + kTemporaryName;
    mFd = mkostemp(&temporary[0], O_CLOEXEC);
    if (mFd < 0) {
        int error = errno;
        if (error == EACCES || error == EPERM || error == EROFS) {
            // Not the file's fault: name the directory that refused the new file.
            if (exists) {
                return "its directory \"" + directory + "\" is not writable (" + strerror(error) +
                       "); the file is replaced whole, through a new file beside it";
            }
            return std::string(strerror(error)) + " (directory \"" + directory + "\")";
        }
        return strerror(error);
    }
    mTemporary = temporary;
    guardTemporary(mTemporary);
    mSeekable = true;

    if (exists) {
        // The replacement keeps the file's owner where this process may give it, and its
        // permission bits; where the owner cannot be kept, nobody but the new owner may read it.
        // Set-id bits are not carried onto new contents: the kernel clears them on a write by
        // anyone without CAP_FSETID, and a set-uid data file helps nobody.
        mode_t mode = st.st_mode & 0777;
        if ((st.st_uid != geteuid() || st.st_gid != getegid()) &&
            fchown(mFd, st.st_uid, st.st_gid) != 0) {
            mode &= 0700;
        }
        if (fchmod(mFd, mode) != 0) fail(errno);
    } else if (fchmod(mFd, creationMode()) != 0) {
        fail(errno);
    }
    return {};
}

void OutputFile::fail(int error) {
    if (mError == 0) mError = error;
}

void OutputFile::flush() {
    if (mBuffer.empty()) return;
    if (mError == 0) fail(writeAll(mFd, mBuffer.data(), mBuffer.size()));
    mBuffer.clear();
}

void OutputFile::write(const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    mWritten += size;
    if (mError != 0) return;
    if (mBuffer.size() + size <= kBufferSize) {
        if (mBuffer.capacity() < kBufferSize) mBuffer.reserve(kBufferSize);
        mBuffer.insert(mBuffer.end(), bytes, bytes + size);
        return;
    }
    flush();
    // A block at least as large as the buffer goes out as it stands, without a copy.
    if (size >= kBufferSize) {
        if (mError == 0) fail(writeAll(mFd, bytes, size));
    } else {
        mBuffer.insert(mBuffer.end(), bytes, bytes + size);
    }
}

void OutputFile::writeAt(off_t offset, const void* data, size_t size) {
    flush();
    if (mError != 0) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        ssize_t n = pwrite(mFd, bytes, size, mOrigin + offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        bytes += n;
        offset += n;
        size -= static_cast<size_t>(n);
    }
}

std::string OutputFile::commit() {
    flush();
    if (mFd >= 0 && !mTemporary.empty() && mError == 0 && fsync(mFd) != 0) fail(errno);
    if (mFd >= 0 && close(mFd) != 0) fail(errno);
    mFd = -1;
    if (!mTemporary.empty() && mError == 0) {
        if (rename(mTemporary.c_str(), mTarget.c_str()) != 0) {
            fail(errno);
        } else {
            releaseTemporary();
            mTemporary.clear();
            // The rename itself survives a crash once the directory is on disk too.
            int dir = ::open(directoryOf(mTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (dir >= 0) {
                fsync(dir);
                close(dir);
            }
        }
    }
    if (mError == 0) return {};
    discard();
    return strerror(mError);
}

void OutputFile::discard() {
    if (mFd >= 0) close(mFd);
    mFd = -1;
    if (!mTemporary.empty()) {
        unlink(mTemporary.c_str());
        releaseTemporary();
        mTemporary.clear();
    }
}

}  // namespace quendra_tool
