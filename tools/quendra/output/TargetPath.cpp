// SPDX-License-Identifier: Apache-2.0
#include "TargetPath.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "Text.h"

namespace quendra_tool {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit, past which it says ELOOP

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, strlen(prefix), prefix) == 0;
}

// "a/b/c" into "a/b" and "c"; "c" into "." and "c"; "/c" into "/" and "c".
void split(const std::string& path, std::string* folder, std::string* name) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder == ".") return name;
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// The kernel's may_follow_link(): whether it would follow the link |link| that stands in the
// folder |folder|.
bool kernelFollows(const struct stat& link, const struct stat& folder) {
    if (protectedSetting("protected_symlinks") == 0) return true;
    if (link.st_uid == geteuid()) return true;
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
    return folder.st_uid == link.st_uid;
}

}  // namespace

int protectedSetting(const char* name) {
    const std::string path = std::string("/proc/sys/fs/") + name;
    FILE* file = fopen(path.c_str(), "re");
    if (file == nullptr) return 0;
    int value = 0;
    if (fscanf(file, "%d", &value) != 1) value = 0;
    fclose(file);
    return value;
}

Result<TargetPath> resolveTarget(const std::string& path) {
    TargetPath target;
    std::string folder;
    split(path, &folder, &target.name);
    if (target.name.empty() || target.name == "." || target.name == "..") {
        return Result<TargetPath>::failure(strerror(EISDIR));
    }
    target.folder.reset(open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (target.folder < 0) return Result<TargetPath>::failure(strerror(errno));
    target.shownFolder = folder;
    std::string current = path;  // where the walk stands, as a path, for /proc's links
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (fstatat(target.folder, target.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return Result<TargetPath>::failure(strerror(errno));
            return target;  // a new file, or a dangling link's target to be made
        }
        if (!S_ISLNK(st.st_mode)) {
            target.existing = st;
            return target;
        }
        // /proc's links (/dev/stdout leads to one: /proc/self/fd/1; /dev/fd/N is another) name
        // open files rather than paths, and are taken as they stand.
        if (startsWith(current, "/proc/") || startsWith(current, "/dev/fd/")) {
            target.openFile = current;
            return target;
        }
        if (hops == kMaxLinks) return Result<TargetPath>::failure(strerror(ELOOP));
        struct stat here;
        if (fstat(target.folder, &here) != 0) return Result<TargetPath>::failure(strerror(errno));
        if (!kernelFollows(st, here)) {
            return Result<TargetPath>::failure(format(
                    "it is a symlink of uid %u in %s, a sticky folder anyone may write, and the "
                    "kernel follows such a link only for its owner or the folder's "
                    "(fs.protected_symlinks)",
                    static_cast<unsigned>(st.st_uid), quotedName(target.shownFolder).c_str()));
        }
        char link[PATH_MAX];
        const ssize_t length = readlinkat(target.folder, target.name.c_str(), link, sizeof(link));
        if (length < 0) return Result<TargetPath>::failure(strerror(errno));
        if (static_cast<size_t>(length) >= sizeof(link)) {
            return Result<TargetPath>::failure(strerror(ENAMETOOLONG));
        }
        const std::string next(link, static_cast<size_t>(length));
        std::string nextFolder;
        split(next, &nextFolder, &target.name);
        if (target.name.empty()) return Result<TargetPath>::failure(strerror(EISDIR));
        if (next[0] == '/') {
            target.folder.reset(open(nextFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            target.shownFolder = nextFolder;
            current = next;
        } else if (next.find('/') != std::string::npos) {
            // Relative to the link's own folder, by its descriptor: no path is built that could
            // outgrow PATH_MAX.
            target.folder.reset(
                    openat(target.folder, nextFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            target.shownFolder = joined(target.shownFolder, nextFolder);
            current = joined(target.shownFolder, target.name);
        } else {
            current = joined(target.shownFolder, target.name);  // beside the link
        }
        if (target.folder < 0) return Result<TargetPath>::failure(strerror(errno));
    }
}

}  // namespace quendra_tool
