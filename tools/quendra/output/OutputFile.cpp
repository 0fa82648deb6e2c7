#include "OutputFile.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include <iterator>

#include "Text.h"

namespace quendra_tool {
namespace {

constexpr size_t kBufferSize = 256 << 10;
// A block at least this large goes out uncopied, in one writev with the bytes buffered before it:
// a frame's record header and its payload cost one system call and no memcpy.
constexpr size_t kDirectWrite = 64 << 10;
constexpr char kTemporaryName[] = ".quendra-tmp-XXXXXX";
constexpr int kMaxLinks = 40;  // as the kernel's own limit, past which it says ELOOP

// The signals that end the tool while its temporary file is open: the file goes with it. A
// signal ignored when the tool started (nohup's SIGHUP, a background job's SIGINT) stays ignored.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kSignals = std::size(kCleanupSignals);

// The open temporary file, for the signal handler: a fixed buffer, so that the handler only reads
// memory and calls unlink(), sigaction() and raise(), all safe in a handler.
char gTemporary[PATH_MAX];
volatile sig_atomic_t gHaveTemporary = 0;
struct sigaction gPrevious[kSignals];
bool gInstalled[kSignals];

void removeTemporaryAndDie(int signal) {
    if (gHaveTemporary) unlink(gTemporary);
    for (size_t i = 0; i < kSignals; ++i) {
        if (kCleanupSignals[i] == signal) sigaction(signal, &gPrevious[i], nullptr);
    }
    // Blocked until the handler returns, then delivered with the action the tool started with.
    raise(signal);
}

void guardTemporary(const std::string& path) {
    if (path.size() >= sizeof(gTemporary)) return;
    memcpy(gTemporary, path.c_str(), path.size() + 1);
    gHaveTemporary = 1;
    struct sigaction action = {};
    action.sa_handler = removeTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : kCleanupSignals) sigaddset(&action.sa_mask, s);
    for (size_t i = 0; i < kSignals; ++i) {
        gInstalled[i] = sigaction(kCleanupSignals[i], nullptr, &gPrevious[i]) == 0 &&
                        gPrevious[i].sa_handler != SIG_IGN &&
                        sigaction(kCleanupSignals[i], &action, nullptr) == 0;
    }
}

void releaseTemporary() {
    gHaveTemporary = 0;
    for (size_t i = 0; i < kSignals; ++i) {
        if (gInstalled[i]) sigaction(kCleanupSignals[i], &gPrevious[i], nullptr);
        gInstalled[i] = false;
    }
}

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// Follows |path| through symlinks to the file a write would reach. /proc's links (/dev/stdout is
// one: /proc/self/fd/1; /dev/fd/N another) name open files rather than paths, and are taken as
// they stand. Returns 0, or the errno of a path that cannot be followed.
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
        const ssize_t length = readlink(current.c_str(), link, sizeof(link));
        if (length < 0) return errno;
        if (static_cast<size_t>(length) >= sizeof(link)) return ENAMETOOLONG;
        const std::string next(link, static_cast<size_t>(length));
        current = next[0] == '/' ? next : directoryOf(current) + "/" + next;
    }
    return ELOOP;
}

// The descriptor that /proc/self/fd/N or /dev/fd/N names, or -1.
int ownDescriptor(const std::string& path) {
    for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"}) {
        if (!startsWith(path, prefix)) continue;
        const std::string number = path.substr(strlen(prefix));
        if (number.empty() || number.size() > 9 ||
            number.find_first_not_of("0123456789") != std::string::npos) {
            return -1;
        }
        return atoi(number.c_str());
    }
    return -1;
}

// Writes all of |iov|, resuming after a short write. Returns 0 or the errno.
int writeAll(int fd, struct iovec* iov, int count) {
    while (count > 0) {
        if (iov->iov_len == 0) {
            ++iov, --count;
            continue;
        }
        const ssize_t n = writev(fd, iov, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (size_t left = static_cast<size_t>(n); left > 0;) {
            const size_t step = left < iov->iov_len ? left : iov->iov_len;
            iov->iov_base = static_cast<char*>(iov->iov_base) + step;
            iov->iov_len -= step;
            left -= step;
            if (iov->iov_len == 0) ++iov, --count;
        }
    }
    return 0;
}

mode_t creationMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

constexpr char kCannotGoBack[] =
        ", and the frame count goes into the header at the end (expected a file or a device)";

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

Result<void> OutputFile::open(const std::string& path, const OutputRules& rules) {
    mRules = rules;
    if (path.empty()) return Result<void>::failure("the name is empty (expected a file name)");
    bool magic = false;
    if (int error = resolve(path, &mTarget, &magic)) return Result<void>::failure(strerror(error));

    struct stat st;
    const bool exists = stat(mTarget.c_str(), &st) == 0;
    if (exists && rules.input != nullptr && sameFile(st, *rules.input)) {
        return Result<void>::failure("it is the input file (expected another file to write)");
    }
    const int own = magic ? ownDescriptor(mTarget) : -1;
    if (own >= 0) {
        // One of this process's own descriptors (/dev/stdout): written through it, at its own
        // offset, so that what the tool prints there follows instead of overwriting.
        mFd = fcntl(own, F_DUPFD_CLOEXEC, 3);
        if (mFd < 0) return Result<void>::failure(strerror(errno));
        mOrigin = lseek(mFd, 0, SEEK_CUR);
        // A descriptor opened to append (`>>`) writes every pwrite at its end: it cannot go back.
        mSeekable = mOrigin >= 0 && (fcntl(mFd, F_GETFL) & O_APPEND) == 0;
        if (mOrigin < 0) mOrigin = 0;
        if (rules.mustSeek && !mSeekable) {
            return Result<void>::failure(std::string("it cannot go back (a pipe, or opened to "
                                                     "append)") +
                                         kCannotGoBack);
        }
        return Result<void>::ok();
    }
    if (magic || (exists && !S_ISREG(st.st_mode))) return openInPlace(st, exists);
    if (exists) {
        // The same test a redirect makes, without truncating: may this user write the file?
        const int probe = ::open(mTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (probe < 0) return Result<void>::failure(strerror(errno));
        close(probe);
        // In a sticky folder (as /tmp) only the file's owner, the folder's or root may rename
        // over the file: refused now rather than after the whole input is converted.
        const std::string directory = directoryOf(mTarget);
        struct stat dir;
        if (stat(directory.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 &&
            st.st_uid != geteuid() && dir.st_uid != geteuid() && geteuid() != 0) {
            return Result<void>::failure(format(
                    "its folder %s is sticky (as /tmp is), and only the file's owner (uid %u) may "
                    "replace it there",
                    quotedName(directory).c_str(), static_cast<unsigned>(st.st_uid)));
        }
    }
    return openTemporary(exists ? &st : nullptr);
}

Result<void> OutputFile::openInPlace(const struct stat& st, bool exists) {
    // A FIFO opened for writing waits for a reader; one that cannot take the count is refused
    // before that wait.
    if (exists && S_ISFIFO(st.st_mode) && mRules.mustSeek) {
        return Result<void>::failure(std::string("it is a FIFO, which cannot go back") +
                                     kCannotGoBack);
    }
    // Written in place, as a redirect writes it. A directory fails here with EISDIR.
    mFd = ::open(mTarget.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    if (mFd < 0) return Result<void>::failure(strerror(errno));
    mSeekable = lseek(mFd, 0, SEEK_CUR) >= 0;
    if (mRules.mustSeek && !mSeekable) {
        return Result<void>::failure(std::string("it cannot go back") + kCannotGoBack);
    }
    return Result<void>::ok();
}

Result<void> OutputFile::openTemporary(const struct stat* replaced) {
    const std::string directory = directoryOf(mTarget);
    std::string temporary = directory + "/" + kTemporaryName;
    mFd = mkostemp(&temporary[0], O_CLOEXEC);
    if (mFd < 0) {
        const int error = errno;
        if (error == EACCES || error == EPERM || error == EROFS) {
            // Not the file's fault: name the folder that refused the new file.
            if (replaced != nullptr) {
                return Result<void>::failure("its folder " + quotedName(directory) +
                                             " is not writable (" + strerror(error) +
                                             "); the file is replaced whole, through a new file "
                                             "beside it");
            }
            return Result<void>::failure(std::string(strerror(error)) + " (folder " +
                                         quotedName(directory) + ")");
        }
        return Result<void>::failure(strerror(error));
    }
    mTemporary = temporary;
    guardTemporary(mTemporary);
    mSeekable = true;

    if (replaced == nullptr) {
        if (fchmod(mFd, creationMode()) != 0) fail(errno);
        return Result<void>::ok();
    }
    // The replacement keeps the file's permission bits, and its owner and group where this
    // process may give them. Where the owner cannot be kept the file becomes this user's; the
    // group stays where the process may set it (as one of its members), and with it the group's
    // bits, which are dropped only when the group changes too. Set-id bits are not carried onto
    // new contents: the kernel clears them on a write by anyone without CAP_FSETID, and a
    // set-uid data file helps nobody.
    mode_t mode = replaced->st_mode & 0777;
    struct stat mine;
    if (fstat(mFd, &mine) == 0 &&
        (mine.st_uid != replaced->st_uid || mine.st_gid != replaced->st_gid) &&
        fchown(mFd, replaced->st_uid, replaced->st_gid) != 0) {
        const bool groupKept = mine.st_gid == replaced->st_gid ||
                               fchown(mFd, static_cast<uid_t>(-1), replaced->st_gid) == 0;
        if (!groupKept) mode &= ~static_cast<mode_t>(S_IRWXG);
    }
    if (fchmod(mFd, mode) != 0) fail(errno);
    return Result<void>::ok();
}

void OutputFile::fail(int error) {
    if (mError == 0) mError = error;
}

void OutputFile::flush(const void* more, size_t moreSize) {
    struct iovec iov[2] = {{mBuffer.data(), mBuffer.size()}, {const_cast<void*>(more), moreSize}};
    if (mError == 0 && mFd >= 0) fail(writeAll(mFd, iov, 2));
    mBuffer.clear();
}

void OutputFile::write(const void* data, size_t size) {
    mWritten += size;
    if (mError != 0) return;
    if (size >= kDirectWrite) return flush(data, size);
    if (mBuffer.size() + size > kBufferSize) flush();
    if (mBuffer.capacity() < kBufferSize) mBuffer.reserve(kBufferSize);
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    mBuffer.insert(mBuffer.end(), bytes, bytes + size);
}

void OutputFile::writeAt(off_t offset, const void* data, size_t size) {
    flush();
    if (mError != 0) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = pwrite(mFd, bytes, size, mOrigin + offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        bytes += n;
        offset += n;
        size -= static_cast<size_t>(n);
    }
}

Result<void> OutputFile::commit() {
    flush();
    if (mFd >= 0 && mRules.sync && mError == 0) {
        // Under --sync the bytes are on disk before the file takes the target's name. Only a
        // regular file can be synced; a device or a pipe written in place has nothing to keep.
        struct stat st;
        if (fstat(mFd, &st) == 0 && S_ISREG(st.st_mode) && fsync(mFd) != 0) fail(errno);
    }
    if (mFd >= 0 && close(mFd) != 0) fail(errno);
    mFd = -1;
    if (!mTemporary.empty() && mError == 0) {
        if (rename(mTemporary.c_str(), mTarget.c_str()) != 0) {
            fail(errno);
        } else {
            releaseTemporary();
            mTemporary.clear();
            if (mRules.sync) {
                // The rename itself survives a crash once the folder is on disk too.
                const int dir =
                        ::open(directoryOf(mTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                if (dir < 0 || fsync(dir) != 0) {
                    const std::string why = strerror(errno);
                    if (dir >= 0) close(dir);
                    return Result<void>::failure(
                            "the file is in place, but its folder could not "
                            "be synced (" +
                            why + ")");
                }
                close(dir);
            }
        }
    }
    if (mError == 0) return Result<void>::ok();
    discard();
    return Result<void>::failure(strerror(mError));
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
