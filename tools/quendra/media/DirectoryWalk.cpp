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

// The entries of the folder |fd|, without "." and "..", in byte order of their names.
template <typename Entry>
bool listEntries(int fd, std::vector<Entry>* entries, int* error) {
    const int listing = fcntl(fd, F_DUPFD_CLOEXEC, 0);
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

std::optional<FoundFile> DirectoryWalk::enter(android::base::unique_fd fd, std::string path) {
    Folder folder;
    folder.path = std::move(path);
    struct stat st;
    int error = 0;
    if (fstat(fd, &st) != 0 || !listEntries(fd, &folder.entries, &error)) {
        if (error == 0) error = errno;
        return failed(folder.path, true,
                      std::string("cannot list the directory: ") + strerror(error));
    }
    folder.device = st.st_dev;
    folder.inode = st.st_ino;
    mLevels.push_back(std::move(folder));
    mFolder = std::move(fd);
    return std::nullopt;
}

bool DirectoryWalk::leave() {
    mLevels.pop_back();
    if (mLevels.empty()) {
        mFolder.reset();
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
        if (mLevels.empty()) {
            if (mNextPath == mPaths.size()) return std::nullopt;
            const std::string& path = mPaths[mNextPath++];
            struct stat st;
            if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                android::base::unique_fd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                if (fd < 0) {
                    return failed(path, false,
                                  std::string("cannot walk the directory: ") + strerror(errno));
                }
                if (std::optional<FoundFile> error = enter(std::move(fd), path)) return error;
                continue;
            }
            // Named on the command line: opened as it stands.
            FoundFile found;
            found.path = path;
            Result<android::base::unique_fd> opened = openInput(path);
            if (!opened) return failed(path, false, "cannot probe: " + opened.reason());
            found.fd = std::move(*opened);
            return found;
        }
        Folder& folder = mLevels.back();
        if (folder.at == folder.entries.size()) {
            const std::string path = folder.path;
            if (!leave()) {
                const std::string above = mLevels.back().path;
                mLevels.clear();
                mFolder.reset();
                return failed(above, true,
                              "cannot walk: the directory changed while it was walked (after " +
                                      path + ")");
            }
            continue;
        }
        const Entry& entry = folder.entries[folder.at++];
        const std::string& name = entry.name;
        const std::string path =
                folder.path.back() == '/' ? folder.path + name : folder.path + "/" + name;
        // A regular file, as the folder says, is opened at once: the parser checks what it got.
        // Anything else, or a folder that does not say, is looked at first.
        if (entry.type != DT_REG) {
            struct stat st;
            if (fstatat(mFolder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;  // gone since the folder was listed
                return failed(path, true, std::string("cannot walk: ") + strerror(errno));
            }
            if (S_ISDIR(st.st_mode)) {
                android::base::unique_fd fd(openat(
                        mFolder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (fd < 0) {
                    return failed(path, true,
                                  std::string("cannot list the directory: ") + strerror(errno));
                }
                if (std::optional<FoundFile> error = enter(std::move(fd), path)) return error;
                continue;
            }
            // A link counts for what it leads to: a regular file is probed, anything else (a
            // folder included) passed over.
            if (S_ISLNK(st.st_mode) &&
                (fstatat(mFolder, name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode))) {
                continue;
            }
            if (!S_ISREG(st.st_mode)) continue;  // FIFOs, sockets, devices
        }
        FoundFile found;
        found.path = path;
        found.fromWalk = true;
        // Without waiting, as InputFile opens: one that has turned into a FIFO since the folder
        // was listed must not hold the walk up.
        found.fd.reset(openat(mFolder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (found.fd < 0) {
            if (errno == ENOENT) continue;  // gone since the folder was listed
            return failed(path, true, std::string("cannot probe: ") + strerror(errno));
        }
        return found;
    }
}

}  // namespace quendra_tool
