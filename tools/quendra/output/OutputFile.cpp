// SPDX-License-Identifier: Apache-2.0
#include "OutputFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "SignalGuard.h"
#include "Text.h"

namespace quendra_tool {
namespace {

constexpr char kScratchPrefix[] = ".quendra-tmp-";
constexpr int kNameAttempts = 100;

constexpr char kCannotGoBack[] =
        ", and the frame count goes into the header at the end (expected a file or a device)";

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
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

// A name for a file about to be made: the prefix and six random letters and digits.
std::string randomName() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) {
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    }
    std::string name = kScratchPrefix;
    for (unsigned char b : bytes) name += kLetters[b % (sizeof(kLetters) - 1)];
    return name;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// fs.protected_regular and fs.protected_fifos: in a sticky folder anyone (or, at 2, a group) may
// write, the kernel refuses a redirect to an existing file that is neither the caller's nor the
// folder's owner's, so that no one can plant a file there for another to write into.
bool kernelRefusesRedirect(const struct stat& file, const struct stat& folder) {
    const int setting =
            protectedSetting(S_ISFIFO(file.st_mode) ? "protected_fifos" : "protected_regular");
    if (setting == 0 || (folder.st_mode & S_ISVTX) == 0) return false;
    if (file.st_uid == folder.st_uid || file.st_uid == geteuid()) return false;
    return (folder.st_mode & S_IWOTH) != 0 || (setting >= 2 && (folder.st_mode & S_IWGRP) != 0);
}

// O_TMPFILE files are named by linking /proc/self/fd/N, as systemd's link_tmpfile does.
bool canNameAnonymousFiles() {
    return access("/proc/self/fd", F_OK) == 0;
}

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

Result<void> OutputFile::open(const std::string& path, const OutputRules& rules) {
    mRules = rules;
    if (path.empty()) return Result<void>::failure("the name is empty (expected a file name)");
    Result<TargetPath> target = resolveTarget(path);
    if (!target) return Result<void>::failure(target.reason());
    mTarget = std::move(*target);
    if (mTarget.openFile) return openNamedDescriptor(*mTarget.openFile);

    struct stat folder = {};
    if (fstat(mTarget.folder, &folder) != 0) return Result<void>::failure(strerror(errno));
    if (mTarget.existing) {
        const struct stat& st = *mTarget.existing;
        if (Result<void> other = notTheInput(st); !other) return other;
        if (kernelRefusesRedirect(st, folder)) {
            return Result<void>::failure(format(
                    "it is uid %u's file in %s, a sticky folder others may write, where the "
                    "kernel refuses a redirect to it (fs.protected_%s)",
                    static_cast<unsigned>(st.st_uid), quotedName(mTarget.shownFolder).c_str(),
                    S_ISFIFO(st.st_mode) ? "fifos" : "regular"));
        }
        if (!S_ISREG(st.st_mode)) return openDeviceOrFifo(st);
        if (Result<void> opened = openOverFile(st); !opened) return opened;
    } else if (Result<void> opened = openNewFile(); !opened) {
        return opened;
    }
    if (rules.sync && mReplacement != Replacement::kInPlace) {
        mSyncFolder.reset(openat(mTarget.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    mWriter = OutputWriter(writes());
    return Result<void>::ok();
}

Result<void> OutputFile::openNamedDescriptor(const std::string& openFile) {
    const int own = ownDescriptor(openFile);
    if (own >= 0) {
        // One of this process's own descriptors (/dev/stdout): written through it, at its own
        // offset, so that what the tool prints there follows instead of overwriting.
        android::base::unique_fd fd(fcntl(own, F_DUPFD_CLOEXEC, 3));
        if (fd < 0) return Result<void>::failure(strerror(errno));
        return openDirect(fd.release(), false);
    }
    // Opened as a redirect opens it, but truncated only once it is known not to be the input
    // under another name.
    const int fd = ::open(openFile.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Result<void>::failure(strerror(errno));
    return openDirect(fd, true);
}

Result<void> OutputFile::openDeviceOrFifo(const struct stat& st) {
    // A FIFO opened for writing waits for a reader; one that cannot take the count is refused
    // before that wait.
    if (S_ISFIFO(st.st_mode) && mRules.mustSeek) {
        return Result<void>::failure(std::string("it is a FIFO, which cannot go back") +
                                     kCannotGoBack);
    }
    // A device or FIFO is written in place, as a redirect writes it. A directory fails here with
    // EISDIR. What was opened is checked again before it is truncated: the name may lead
    // elsewhere by now.
    const int fd = openat(mTarget.folder, mTarget.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return Result<void>::failure(strerror(errno));
    return openDirect(fd, true);
}

Result<void> OutputFile::openOverFile(const struct stat& st) {
    // The same test a redirect makes, without truncating: may this user write the file? The
    // descriptor stays, for the attributes and for writing in place.
    mTargetFd.reset(openat(mTarget.folder, mTarget.name.c_str(),
                           O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (mTargetFd < 0) return Result<void>::failure(strerror(errno));
    fcntl(mTargetFd, F_SETFL, fcntl(mTargetFd, F_GETFL) & ~O_NONBLOCK);
    struct stat opened;
    if (fstat(mTargetFd, &opened) != 0) return Result<void>::failure(strerror(errno));
    if (Result<void> other = notTheInput(opened); !other) return other;

    std::optional<std::string> inPlace = renameCannotKeep(mTarget.folder, mTarget.name, st);
    if (Result<void> scratch = openScratch(); !scratch) {
        // A folder that takes no new file leaves the file to be written in place, as a redirect
        // would, with the output made complete elsewhere first.
        if (Result<void> elsewhere = openScratchElsewhere(); !elsewhere) {
            return Result<void>::failure("its folder " + quotedName(mTarget.shownFolder) +
                                         " takes no new file (" + scratch.reason() +
                                         "), and no scratch file could be made elsewhere (" +
                                         elsewhere.reason() + ")");
        }
        inPlace = "its folder takes no new file";
    }
    if (!inPlace) {
        if (Result<void> carried = carryOver(mTargetFd, st, mFd); !carried) {
            inPlace = carried.reason();
        }
    }
    mReplacement = inPlace ? Replacement::kInPlace : Replacement::kRename;
    return Result<void>::ok();
}

Result<void> OutputFile::openNewFile() {
    mReplacement = Replacement::kCreate;
    if (Result<void> scratch = openScratch(); !scratch) {
        // Not the name's fault: say which folder refused the new file.
        return Result<void>::failure(scratch.reason() + " (folder " +
                                     quotedName(mTarget.shownFolder) + ")");
    }
    return Result<void>::ok();
}

OutputWrites OutputFile::writes() const {
    OutputWrites writes;
    writes.fd = mFd.get();
    writes.origin = mOrigin;
    // The scratch file's blocks are reserved ahead of its writes; what is left past its end
    // goes before it takes the target's place.
    writes.reserve = !mDirect;
    return writes;
}

Result<void> OutputFile::notTheInput(const struct stat& st) const {
    if (mRules.input != nullptr && sameFile(st, *mRules.input)) {
        return Result<void>::failure("it is the input file (expected another file to write)");
    }
    return Result<void>::ok();
}

Result<void> OutputFile::openDirect(int fd, bool truncate) {
    mDirect = true;
    mFd.reset(fd);
    // What the descriptor leads to, whatever name led there (/dev/fd/N, /proc/PID/fd/N).
    struct stat st;
    if (fstat(mFd, &st) != 0) return Result<void>::failure(strerror(errno));
    if (Result<void> other = notTheInput(st); !other) return other;
    off_t origin = lseek(mFd, 0, SEEK_CUR);
    // A descriptor opened to append (`>>`) writes every pwrite at its end: it cannot go back.
    const bool seekable = origin >= 0 && (fcntl(mFd, F_GETFL) & O_APPEND) == 0;
    if (origin < 0) origin = 0;
    if (mRules.mustSeek && !seekable) {
        return Result<void>::failure(
                std::string("it cannot go back (a pipe, or opened to append)") + kCannotGoBack);
    }
    // Every check has passed: only now is a regular file emptied, as O_TRUNC would have.
    if (truncate && S_ISREG(st.st_mode)) {
        if (ftruncate(mFd, 0) != 0) return Result<void>::failure(strerror(errno));
        origin = 0;
    }
    mOrigin = origin;
    mWriter = OutputWriter(writes());
    return Result<void>::ok();
}

Result<void> OutputFile::openScratchElsewhere() {
    // Only its bytes are wanted, to be copied into the target: it is never named.
    const char* tmp = getenv("TMPDIR");
    const std::string where = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    mFd.reset(::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (mFd >= 0) return Result<void>::ok();
    const std::string name = where + "/" + randomName();
    mFd.reset(::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOCTTY, 0600));
    if (mFd < 0) return Result<void>::failure(strerror(errno));
    unlink(name.c_str());
    return Result<void>::ok();
}

Result<void> OutputFile::openScratch() {
    // An O_TMPFILE file is made as a redirect makes a file, mode 0666: the kernel applies the
    // umask, or the folder's default ACL in its place. It has no name to be opened by meanwhile.
    const int folder = mTarget.folder.get();
    if (canNameAnonymousFiles()) {
        mFd.reset(openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
        if (mFd >= 0) return Result<void>::ok();
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return Result<void>::failure(strerror(errno));
        }
    }
    // A file system without O_TMPFILE: a named file, removed by any signal that ends the tool.
    // It is private from the start, since others may open it by its name while it is being
    // written; a new file gets a redirect's mode only as it takes its name.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = randomName();
        mFd.reset(openat(folder, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOCTTY,
                         0600));
        if (mFd >= 0) {
            mScratchName = name;
            mRedirectMode = redirectModeIn(folder);
            SignalGuard::guard(folder, name);
            return Result<void>::ok();
        }
        if (errno != EEXIST) break;
    }
    return Result<void>::failure(strerror(errno));
}

Result<void> OutputFile::linkInto(const std::string& name, bool replace) {
    const int folder = mTarget.folder.get();
    if (!mScratchName.empty()) {
        if (renameat(folder, mScratchName.c_str(), folder, name.c_str()) != 0) {
            return Result<void>::failure(strerror(errno));
        }
        SignalGuard::release();
        mScratchName.clear();
        return Result<void>::ok();
    }
    const std::string self = "/proc/self/fd/" + std::to_string(mFd.get());
    if (!replace) {
        // A new file gets its name in one step, and none is left if the process ends here.
        if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return Result<void>::ok();
        }
        if (errno != EEXIST) return Result<void>::failure(strerror(errno));
        // Someone made the file meanwhile: it is replaced, as a redirect would truncate it.
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string random = randomName();
        if (linkat(AT_FDCWD, self.c_str(), folder, random.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            return Result<void>::failure(strerror(errno));
        }
        // Named for a moment: a signal that ends the tool now removes the name again.
        SignalGuard::guard(folder, random);
        const bool renamed = renameat(folder, random.c_str(), folder, name.c_str()) == 0;
        const int error = errno;
        if (!renamed) unlinkat(folder, random.c_str(), 0);
        SignalGuard::release();
        if (!renamed) return Result<void>::failure(strerror(error));
        return Result<void>::ok();
    }
    return Result<void>::failure(strerror(EEXIST));
}

Result<void> OutputFile::copyInPlace() {
    // The output is whole: only now is the file itself touched, and then whole or not at all but
    // for SIGKILL and a crash.
    const off_t size = lseek(mFd, 0, SEEK_END);
    if (size < 0) return Result<void>::failure(strerror(errno));
    // Its blocks are reserved first, past its end and not counted in its size, so that a full
    // disk (or quota) fails here, with the old contents still whole. A file system that cannot
    // reserve is written without.
    if (size > 0 && fallocate(mTargetFd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        return Result<void>::failure(std::string(strerror(errno)) +
                                     "; the file was to be written in place, and is as it was");
    }
    // A write takes a file's set-uid bit, and its set-gid bit where the group may execute it, from
    // anyone but a process with CAP_FSETID: root would leave a set-uid program with new contents
    // still set-uid. The bits go first, as the kernel takes them for everyone else.
    struct stat target;
    if (fstat(mTargetFd, &target) != 0) {
        return Result<void>::failure(std::string(strerror(errno)) +
                                     "; the file was to be written in place, and is as it was");
    }
    mode_t kept = target.st_mode & 07777 & ~S_ISUID;
    if ((kept & S_IXGRP) != 0) kept &= ~S_ISGID;
    if (S_ISREG(target.st_mode) && kept != (target.st_mode & 07777) &&
        fchmod(mTargetFd, kept) != 0) {
        return Result<void>::failure(std::string(strerror(errno)) +
                                     "; the file was to be written in place, and is as it was");
    }
    auto halfWritten = [](int error) {
        return Result<void>::failure(std::string(strerror(error)) +
                                     "; the file was being written in place, and is incomplete");
    };
    // ^C and the like wait until the file is whole. The old contents are written over from the
    // start and cut at the new end, so that the reserved blocks stay the file's throughout.
    SignalHold hold;
    off_t in = 0, out = 0;
    bool kernelCopy = true;
    std::vector<char> buffer;
    while (in < size) {
        const size_t want = static_cast<size_t>(size - in);
        if (kernelCopy) {
            const ssize_t n = copy_file_range(mFd, &in, mTargetFd, &out, want, 0);
            if (n > 0) continue;
            if (n == 0) return halfWritten(EIO);
            // Across file systems, or where the kernel cannot: the bytes go through memory.
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
                return halfWritten(errno);
            }
            kernelCopy = false;
            buffer.resize(1 << 20);
        }
        const ssize_t n = pread(mFd, buffer.data(), std::min(want, buffer.size()), in);
        if (n <= 0) return halfWritten(n < 0 ? errno : EIO);
        for (ssize_t done = 0; done < n;) {
            const ssize_t w =
                    pwrite(mTargetFd, buffer.data() + done, static_cast<size_t>(n - done), out);
            if (w < 0) {
                if (errno == EINTR) continue;
                return halfWritten(errno);
            }
            done += w;
            out += w;
        }
        in += n;
    }
    if (ftruncate(mTargetFd, size) != 0) return halfWritten(errno);
    if (mRules.sync && fsync(mTargetFd) != 0) return halfWritten(errno);
    return Result<void>::ok();
}

Result<void> OutputFile::syncFolder() {
    // The new name survives a crash once the folder is on disk too.
    if (mSyncFolder < 0 || fsync(mSyncFolder) != 0) {
        return Result<void>::failure(std::string("the file is in place, but its folder could not "
                                                 "be synced (") +
                                     strerror(mSyncFolder < 0 ? EBADF : errno) + ")");
    }
    return Result<void>::ok();
}

Result<void> OutputFile::commit() {
    Result<void> result = Result<void>::ok();
    if (const int error = mWriter.finish(); error != 0) {
        result = Result<void>::failure(strerror(error));
    } else if (!mDirect && trimReserved() != 0) {
        result = Result<void>::failure(strerror(errno));
    } else if (mDirect) {
        // Under --sync only a regular file can be synced; a device or a pipe has nothing to keep.
        struct stat st;
        if (mRules.sync && fstat(mFd, &st) == 0 && S_ISREG(st.st_mode) && fsync(mFd) != 0) {
            result = Result<void>::failure(strerror(errno));
        }
        if (close(mFd.release()) != 0 && result) result = Result<void>::failure(strerror(errno));
    } else if (mReplacement == Replacement::kInPlace) {
        result = copyInPlace();
    } else {
        // Under --sync the bytes are on disk before the file takes the target's name.
        if (mRules.sync && fsync(mFd) != 0) result = Result<void>::failure(strerror(errno));
        if (result && mReplacement == Replacement::kCreate && !mScratchName.empty()) {
            result = giveRedirectMode(mFd, mRedirectMode);
        }
        if (result) result = linkInto(mTarget.name, mReplacement == Replacement::kRename);
        if (result && mRules.sync) result = syncFolder();
    }
    discard();
    return result;
}

int OutputFile::trimReserved() {
    // The blocks reserved past the scratch file's end, by whichever process wrote it.
    struct stat st;
    if (fstat(mFd, &st) != 0 || ftruncate(mFd, st.st_size) != 0) return errno;
    return 0;
}

void OutputFile::discard() {
    mFd.reset();
    mTargetFd.reset();
    mSyncFolder.reset();
    if (!mScratchName.empty()) {
        unlinkat(mTarget.folder, mScratchName.c_str(), 0);
        SignalGuard::release();
        mScratchName.clear();
    }
}

}  // namespace quendra_tool
