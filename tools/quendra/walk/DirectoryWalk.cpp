// SPDX-License-Identifier: Apache-2.0
#include "DirectoryWalk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "InputFile.h"

namespace quendra_tool {
namespace {

FoundFile failed(std::string path, bool fromWalk, const std::string& why) {
    FoundFile found;
    found.path = std::move(path);
    found.fromWalk = fromWalk;
    found.error = why;
    return found;
}

// The folder |fd| opened again, for a listing or a way back of its own. A new open, not a
// duplicate: the walker's sandbox duplicates a descriptor only above every one it was handed.
int openAgain(int fd) {
    return openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// How a file found in a folder is opened: read-only, and without waiting, as InputFile opens.
constexpr int kFileFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The file that |path|, an O_PATH descriptor, stands for, opened for reading. Linux opens a file
// anew from a descriptor only through /proc (openat takes no empty path, as fstatat does), where
// a process's own descriptors are always open to it.
int openThrough(int path) {
    return open(("/proc/self/fd/" + std::to_string(path)).c_str(), kFileFlags);
}

// The entries of the folder |fd|, without "." and "..", in byte order of their names.
template <typename Entry>
bool listEntries(int fd, std::vector<Entry>* entries, int* error) {
    const int listing = openAgain(fd);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        *error = errno;
        if (listing >= 0) close(listing);
        return false;
    }
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        entries->push_back({entry->d_name, entry->d_type});
    }
    *error = errno;
    closedir(dir);
    std::sort(entries->begin(), entries->end());
    return *error == 0;
}

}  // namespace

std::string DirectoryWalk::pathOf(const std::string& name) const {
    size_t size = name.size();
    for (const Folder& folder : mLevels) size += folder.name.size() + 1;
    std::string path;
    path.reserve(size);
    for (const Folder& folder : mLevels) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += folder.name;
    }
    if (!name.empty()) {
        if (!path.empty() && path.back() != '/') path += '/';
        path += name;
    }
    return path;
}

std::optional<FoundFile> DirectoryWalk::enter(android::base::unique_fd fd, std::string name,
                                              android::base::unique_fd above) {
    Folder folder;
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0) {
        return failed(pathOf(name), true,
                      std::string("cannot list the directory: ") + strerror(errno));
    }
    // Only a followed link can lead back to a folder above (or a bind mount of one): `find`
    // reports such a loop and goes on, and so does the walk.
    if (mOnPath.count({st.st_dev, st.st_ino}) != 0) {
        return failed(pathOf(name), true,
                      "cannot walk: a file system loop (it leads back to a directory above it)");
    }
    if (!listEntries(fd, &folder.entries, &error)) {
        return failed(pathOf(name), true,
                      std::string("cannot list the directory: ") + strerror(error));
    }
    folder.name = std::move(name);
    folder.device = st.st_dev;
    folder.inode = st.st_ino;
    folder.above = std::move(above);
    mOnPath.insert({st.st_dev, st.st_ino});
    mLevels.push_back(std::move(folder));
    mFolder = std::move(fd);
    return std::nullopt;
}

bool DirectoryWalk::leave() {
    Folder& left = mLevels.back();
    mOnPath.erase({left.device, left.inode});
    android::base::unique_fd above = std::move(left.above);
    mLevels.pop_back();
    if (mLevels.empty()) {
        mFolder.reset();
        return true;
    }
    if (above >= 0) {
        mFolder = std::move(above);
        return true;
    }
    // Only the deepest folder is held open; the one above is found again by "..", and must be
    // the folder the walk came from (it is not when a folder was moved meanwhile).
    android::base::unique_fd up(openat(mFolder, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    mFolder = std::move(up);
    return mFolder >= 0 && fstat(mFolder, &st) == 0 && st.st_dev == mLevels.back().device &&
           st.st_ino == mLevels.back().inode;
}

std::optional<FoundFile> DirectoryWalk::next() {
    while (true) {
        std::optional<FoundFile> found;
        if (mLevels.empty()) {
            if (mNextPath == mPaths.size()) return std::nullopt;
            found = startPath(mPaths[mNextPath++]);
        } else if (mLevels.back().at == mLevels.back().entries.size()) {
            found = leaveFinished();
        } else {
            Folder& folder = mLevels.back();
            found = visit(folder.entries[folder.at++]);
        }
        if (found) return found;
    }
}

std::optional<FoundFile> DirectoryWalk::startPath(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        android::base::unique_fd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd < 0) {
            return failed(path, false,
                          std::string("cannot walk the directory: ") + strerror(errno));
        }
        return enter(std::move(fd), path, android::base::unique_fd());
    }
    // Named on the command line: opened as it stands.
    FoundFile found;
    found.path = path;
    Result<android::base::unique_fd> opened = openInput(path);
    if (!opened) return failed(path, false, "cannot probe: " + opened.reason());
    found.fd = std::move(*opened);
    return found;
}

std::optional<FoundFile> DirectoryWalk::leaveFinished() {
    const std::string left = mLevels.back().name;
    if (leave()) return std::nullopt;
    const std::string above = pathOf("");
    const std::string after = pathOf(left);
    mLevels.clear();
    mOnPath.clear();
    mFolder.reset();
    return failed(above, true,
                  "cannot walk: the directory changed while it was walked (after " + after + ")");
}

std::optional<FoundFile> DirectoryWalk::visit(const Entry& entry) {
    const std::string& name = entry.name;
    // A regular file, as the folder says, is opened at once: the parser checks what it got.
    // Anything else, or a folder that does not say, is looked at first.
    if (entry.type == DT_REG) return openEntry(name);
    struct stat st;
    if (fstatat(mFolder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return std::nullopt;  // gone since the folder was listed
        return failed(pathOf(name), true, std::string("cannot walk: ") + strerror(errno));
    }
    const bool link = S_ISLNK(st.st_mode);
    // Followed, a link counts for what it leads to; one that leads nowhere is passed over, as
    // `find -L -type f` passes it.
    if (link && (mLinks != Links::kFollow || fstatat(mFolder, name.c_str(), &st, 0) != 0)) {
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) return descend(name, link);
    if (!S_ISREG(st.st_mode)) return std::nullopt;  // FIFOs, sockets, devices
    return openEntry(name);
}

std::optional<FoundFile> DirectoryWalk::descend(const std::string& name, bool link) {
    android::base::unique_fd fd(openat(
            mFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW)));
    if (fd < 0) {
        return failed(pathOf(name), true,
                      std::string("cannot list the directory: ") + strerror(errno));
    }
    // Through a link, ".." leads to the folder the link's target is in: the way back is held
    // instead.
    android::base::unique_fd above;
    if (link) {
        above.reset(openAgain(mFolder));
        if (above < 0)
            return failed(pathOf(name), true, std::string("cannot walk: ") + strerror(errno));
    }
    return enter(std::move(fd), name, std::move(above));
}

std::optional<FoundFile> DirectoryWalk::openEntry(const std::string& name) {
    const bool follow = mLinks == Links::kFollow;
    // Never by a link: one that has turned into a link since the folder was listed, or was one,
    // could lead anywhere by now. Without waiting, as InputFile opens: one that has turned into
    // a FIFO must not hold the walk up. A device in the file's own place takes mknod, which is
    // root's, or a hard link to another's device, which fs.protected_hardlinks refuses.
    FoundFile found;
    found.fromWalk = true;
    found.fd.reset(openat(mFolder, name.c_str(), kFileFlags | O_NOFOLLOW));
    if (found.fd < 0 && errno == ELOOP && follow) {
        // A link, followed: what it leads to is looked at through a descriptor that opens
        // nothing (O_PATH), and only a regular file is opened, through that descriptor, never
        // by the name again. Opening a device may act (a watchdog armed, a tape rewound), and
        // opening a FIFO lets its writer go on: `find -L -type f` passes such a link over.
        android::base::unique_fd target(openat(mFolder, name.c_str(), O_PATH | O_CLOEXEC));
        struct stat st;
        if (target >= 0 && fstat(target, &st) == 0) {
            if (!S_ISREG(st.st_mode)) return std::nullopt;
            found.fd.reset(openThrough(target));
        }
    }
    if (found.fd < 0) {
        // Gone since the folder was listed, or a link now.
        if (errno == ENOENT || (errno == ELOOP && !follow)) return std::nullopt;
        return failed(pathOf(name), true, std::string("cannot probe: ") + strerror(errno));
    }
    if (mPassOver) {
        struct stat st;
        if (fstat(found.fd, &st) == 0 && st.st_dev == mPassOver->device &&
            st.st_ino == mPassOver->inode) {
            return std::nullopt;
        }
    }
    found.path = pathOf(name);
    return found;
}

}  // namespace quendra_tool
