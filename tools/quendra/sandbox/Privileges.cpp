// SPDX-License-Identifier: Apache-2.0
#include "Privileges.h"

#include <cap-ng.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "Sandbox.h"
#include "Text.h"

namespace quendra_tool {
namespace {

Result<void> failed(const std::string& what, int error) {
    return Result<void>::failure(what + " (" + strerror(error) + ")", FailureKind::kNotDone);
}

// Writes |text| to the file |path| of /proc, as a user namespace's maps are written.
bool writeProcFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

// The capabilities a namespace gave, dropped again: in it the process may do no more than it
// could outside.
Result<void> dropNamespaceCapabilities() {
    capng_clear(CAPNG_SELECT_ALL);
    if (capng_apply(CAPNG_SELECT_ALL) != 0) {
        return failed("the capabilities of its own namespace cannot be dropped", errno);
    }
    return Result<void>::ok();
}

// An empty, read-only file system as the root of this mount namespace, the old root detached
// from it: every path, absolute or relative, leads nowhere. It is mounted on a folder that any
// Debian system has, and made the root there (pivot_root's "." over "." form, which needs no
// folder for the old root).
Result<void> emptyRoot() {
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return failed("its mounts cannot be made its own", errno);
    }
    int error = ENOENT;
    for (const char* at : {"/tmp", "/mnt", "/run", "/dev", "/proc"}) {
        struct stat st;
        if (lstat(at, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (mount("quendra-empty", at, "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                  "size=4k,nr_inodes=1,mode=0555") != 0) {
            error = errno;
            continue;
        }
        if (chdir(at) != 0 || syscall(SYS_pivot_root, ".", ".") != 0 ||
            umount2(".", MNT_DETACH) != 0 || chdir("/") != 0) {
            return failed("an empty root cannot be made", errno);
        }
        return Result<void>::ok();
    }
    return failed("no folder takes an empty file system", error);
}

}  // namespace

Result<void> dropPrivileges(Privileges keep, bool ownUsers) {
    if (geteuid() != 0) {
        // A user's process holds capabilities only where a file or its parent gave them.
        capng_clear(static_cast<capng_select_t>(CAPNG_SELECT_CAPS | CAPNG_SELECT_AMBIENT));
        if (capng_apply(static_cast<capng_select_t>(CAPNG_SELECT_CAPS | CAPNG_SELECT_AMBIENT)) !=
            0) {
            return failed("its capabilities cannot be dropped", errno);
        }
        return Result<void>::ok();
    }
    capng_clear(CAPNG_SELECT_ALL);
    if (keep == Privileges::kReading && ownUsers) {
        capng_update(CAPNG_ADD, static_cast<capng_type_t>(CAPNG_EFFECTIVE | CAPNG_PERMITTED),
                     CAP_DAC_READ_SEARCH);
    } else if (keep == Privileges::kReading) {
        if (setgroups(0, nullptr) != 0) return failed("root's groups cannot be dropped", errno);
        capng_update(CAPNG_ADD, static_cast<capng_type_t>(CAPNG_EFFECTIVE | CAPNG_PERMITTED),
                     CAP_DAC_READ_SEARCH);
        if (capng_apply(CAPNG_SELECT_ALL) != 0) {
            return failed("root's capabilities cannot be dropped", errno);
        }
        return Result<void>::ok();
    }
    const int changed = capng_change_id(
            static_cast<int>(kUnprivilegedUser), static_cast<int>(kUnprivilegedGroup),
            static_cast<capng_flags_t>(CAPNG_DROP_SUPP_GRP | CAPNG_CLEAR_BOUNDING |
                                       CAPNG_CLEAR_AMBIENT));
    if (changed != 0) {
        return Result<void>::failure(
                format("root cannot become uid %u (libcap-ng's step %d failed: %s)",
                       static_cast<unsigned>(kUnprivilegedUser), -changed, strerror(errno)),
                FailureKind::kNotDone);
    }
    return Result<void>::ok();
}

bool holdsCapabilities() {
    capng_get_caps_process();
    return capng_have_capabilities(CAPNG_SELECT_CAPS) != CAPNG_NONE;
}

uint64_t tasksOfUser(uid_t uid) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return 0;
    uint64_t tasks = 0;
    while (struct dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const std::string path = std::string("/proc/") + entry->d_name + "/status";
        FILE* status = fopen(path.c_str(), "re");
        if (status == nullptr) continue;  // it has ended meanwhile
        char line[256];
        bool ours = false;
        while (fgets(line, sizeof(line), status) != nullptr) {
            unsigned long value = 0;
            if (sscanf(line, "Uid: %lu", &value) == 1) ours = value == uid;
            if (ours && sscanf(line, "Threads: %lu", &value) == 1) tasks += value;
        }
        fclose(status);
    }
    closedir(proc);
    return tasks;
}

bool countsTasksByNamespace() {
    struct utsname system;
    unsigned major = 0, minor = 0;
    if (uname(&system) != 0 || sscanf(system.release, "%u.%u", &major, &minor) != 2) return false;
    return major > 5 || (major == 5 && minor >= 14);
}

uint64_t tasksCountedWith(bool ownUsers) {
    return ownUsers && countsTasksByNamespace() ? 0 : tasksOfUser(getuid());
}

Result<void> limitResources(const ResourceBounds& bounds, uint64_t running) {
    auto lower = [](int resource, uint64_t to) {
        struct rlimit limit;
        if (getrlimit(resource, &limit) != 0) return false;
        const rlim_t wanted = static_cast<rlim_t>(to);
        if (limit.rlim_max != RLIM_INFINITY) {
            limit.rlim_cur = std::min(wanted, limit.rlim_max);
            limit.rlim_max = limit.rlim_cur;
        } else {
            limit.rlim_cur = limit.rlim_max = wanted;
        }
        return setrlimit(resource, &limit) == 0;
    };
    // A sanitizer's runtime reserves terabytes of address space for its shadow memory at start.
    if (bounds.addressSpace != 0 && !hasSanitizerRuntime() &&
        !lower(RLIMIT_AS, bounds.addressSpace)) {
        return failed("its address space cannot be bounded", errno);
    }
    if (bounds.threads != 0 && !lower(RLIMIT_NPROC, running + bounds.threads)) {
        return failed("its threads cannot be bounded", errno);
    }
    return Result<void>::ok();
}

Result<void> isolate(Isolation isolation, Isolated* isolated) {
    *isolated = Isolated();
    std::string* unavailable = &isolated->unavailable;
    if (isolation == Isolation::kNone) return Result<void>::ok();
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    // Root's capability to read others' files holds in a namespace only for the ids mapped into
    // it: mapped to itself alone, root would read no one else's. It keeps the init namespace,
    // where its capabilities, fewer than any other root process's, keep those out of its reach.
    if (uid == 0 && isolation == Isolation::kOwnUsers) {
        *unavailable =
                "no user namespace of its own: it stays uid 0 with the right to read alone, which "
                "keeps root's other processes out of its reach, and its threads are not bounded "
                "(the kernel counts no root process's)";
        return Result<void>::ok();
    }
    // Without /proc (a mount namespace that hides it), a namespace's ids cannot be set.
    if (access("/proc/self/uid_map", F_OK) != 0) {
        *unavailable = "no namespace of its own: /proc/self/uid_map cannot be reached";
        return Result<void>::ok();
    }
    const int flags = CLONE_NEWUSER | (isolation == Isolation::kEmptyRoot ? CLONE_NEWNS : 0);
    if (unshare(flags) != 0) {
        *unavailable = std::string("the kernel gives it no namespace of its own (") +
                       strerror(errno) + ")";
        return Result<void>::ok();
    }
    // Its ids are its own in the namespace too; a group it could drop stays dropped.
    if (!writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/uid_map", format("%u %u 1\n", uid, uid)) ||
        !writeProcFile("/proc/self/gid_map", format("%u %u 1\n", gid, gid))) {
        return failed("its namespace's ids cannot be set", errno);
    }
    isolated->users = true;
    if (isolation == Isolation::kEmptyRoot) {
        Result<void> root = emptyRoot();
        isolated->emptyRoot = static_cast<bool>(root);
        if (!root) *unavailable = root.reason();
    }
    return dropNamespaceCapabilities();
}

}  // namespace quendra_tool
