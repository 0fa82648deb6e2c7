// SPDX-License-Identifier: Apache-2.0
#include "ReplacePolicy.h"

#include <android-base/unique_fd.h>
#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "Text.h"

namespace quendra_tool {
namespace {

constexpr char kFileCapability[] = "security.capability";

// The names of |fd|'s extended attributes (the ACL is one: system.posix_acl_access).
Result<std::vector<std::string>> attributeNames(int fd) {
    std::vector<char> list;
    while (true) {
        // The size is asked first and the list read second. An attribute added in between can make
        // the read fail with ERANGE, and the loop then asks again.
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) {
            // A filesystem without extended attributes counts as a file that has none, so
            // carryOver() can still succeed there.
            if (errno == ENOTSUP) return std::vector<std::string>();
            return Result<std::vector<std::string>>::failure(strerror(errno));
        }
        list.resize(static_cast<size_t>(size));
        const ssize_t got = flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<size_t>(got));
            break;
        }
        if (errno != ERANGE) return Result<std::vector<std::string>>::failure(strerror(errno));
    }
    std::vector<std::string> names;
    // The names stand end to end, each closed by a NUL: "user.a" and "user.b" fill 14 bytes, and
    // |at| goes 0, 7, 14.
    for (size_t at = 0; at < list.size();) {
        const std::string name(list.data() + at);
        at += name.size() + 1;
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

// Asks for the size and then reads, again on ERANGE, as attributeNames() does. ENOTSUP is a
// failure here, which redirectModeIn() takes, like any other, to mean that there is no default ACL
// to apply.
Result<std::vector<char>> attributeValue(int fd, const std::string& name) {
    std::vector<char> value;
    while (true) {
        const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return Result<std::vector<char>>::failure(strerror(errno));
        value.resize(static_cast<size_t>(size));
        const ssize_t got = fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            return value;
        }
        if (errno != ERANGE) return Result<std::vector<char>>::failure(strerror(errno));
    }
}

// A POSIX ACL as the kernel stores it in an extended attribute: a version, then entries of a
// tag, its permission bits and an id, each little-endian.
constexpr size_t kAclHeader = 4;
constexpr size_t kAclEntry = 8;
constexpr uint16_t kAclUserObj = 0x01;
constexpr uint16_t kAclGroupObj = 0x04;
constexpr uint16_t kAclMask = 0x10;
constexpr uint16_t kAclOther = 0x20;

uint16_t aclTag(const std::vector<char>& acl, size_t at) {
    uint16_t tag;
    memcpy(&tag, acl.data() + at, sizeof(tag));
    return le16toh(tag);
}

// What a file made with |mode| under the default ACL |acl| gets, as the kernel's
// posix_acl_create() makes it: the owner's, the other's and the mask's entries (the owning
// group's where there is no mask) keep only what |mode| gives.
bool maskedBy(std::vector<char>* acl, mode_t mode) {
    // Checked before anything is changed, so that the loops can read whole entries without further
    // bounds: 4 + 3 * 8 = 28 bytes pass, 30 do not.
    if (acl->size() < kAclHeader || (acl->size() - kAclHeader) % kAclEntry != 0) return false;
    // A pass of its own, because the owning group's entry is handled differently when a mask
    // exists, and the mask may stand after it.
    bool hasMask = false;
    for (size_t at = kAclHeader; at < acl->size(); at += kAclEntry) {
        hasMask = hasMask || aclTag(*acl, at) == kAclMask;
    }
    for (size_t at = kAclHeader; at < acl->size(); at += kAclEntry) {
        const uint16_t tag = aclTag(*acl, at);
        unsigned shift;
        if (tag == kAclUserObj) {
            shift = 6;
        } else if (tag == kAclMask || (tag == kAclGroupObj && !hasMask)) {
            shift = 3;
        } else if (tag == kAclOther) {
            shift = 0;
        } else {
            // Named users and groups keep their bits: the mask, which is narrowed, limits them
            // when access is checked.
            continue;
        }
        uint16_t perm;
        memcpy(&perm, acl->data() + at + 2, sizeof(perm));
        // With |mode| 0666 an entry of rwx keeps rw: 7 & 6 = 6.
        perm = htole16(static_cast<uint16_t>(le16toh(perm) & ((mode >> shift) & 7)));
        memcpy(acl->data() + at + 2, &perm, sizeof(perm));
    }
    return true;
}

}  // namespace

RedirectMode redirectModeIn(int folder) {
    RedirectMode mode;
    // Opened anew for reading, because fgetxattr() refuses an O_PATH descriptor. If the folder
    // cannot be read, the ACL stays empty and the umask decides.
    android::base::unique_fd listing(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing >= 0) {
        Result<std::vector<char>> acl = attributeValue(listing, "system.posix_acl_default");
        if (acl && maskedBy(&*acl, 0666)) mode.acl = std::move(*acl);
    }
    // Read by setting it, and set back at once: the tool writes its output from one thread.
    const mode_t mask = umask(0);
    umask(mask);
    // A umask of 027 gives 0640. This is filled in beside an ACL too, though giveRedirectMode()
    // then leaves it aside.
    mode.mode = 0666 & ~mask;
    return mode;
}

Result<void> giveRedirectMode(int file, const RedirectMode& mode) {
    if (!mode.acl.empty()) {
        // The kernel sets the permission bits from it, and keeps no ACL that says no more.
        if (fsetxattr(file, "system.posix_acl_access", mode.acl.data(), mode.acl.size(), 0) != 0) {
            return Result<void>::failure(
                    std::string("its folder's default ACL cannot be given to it (") +
                    strerror(errno) + ")");
        }
        // No fchmod() follows: on a file with an ACL it would overwrite the mask's entry with the
        // group bits.
        return Result<void>::ok();
    }
    if (fchmod(file, mode.mode) != 0) return Result<void>::failure(strerror(errno));
    return Result<void>::ok();
}

std::optional<std::string> renameCannotKeep(int folder, const std::string& name,
                                            const struct stat& st) {
    if (st.st_nlink > 1) {
        return format("it has %ju names (hard links), which a new file would not have",
                      static_cast<uintmax_t>(st.st_nlink));
    }
    struct statx mount = {};
    // The attributes mask tells whether this attribute is reported at all. Without it a clear bit
    // proves nothing, and the device test gets its turn.
    if (statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &mount) == 0 &&
        (mount.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (mount.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0) {
        return std::string("it is a mount point, which a rename cannot replace");
    }
    struct stat here;
    // A file on another device than its folder is taken for one mounted there, which catches such
    // mounts where statx() gives no answer.
    if (fstat(folder, &here) == 0 && here.st_dev != st.st_dev) {
        return std::string("it is a mount point, which a rename cannot replace");
    }
    return std::nullopt;
}

Result<void> carryOver(int target, const struct stat& st, int replacement) {
    struct stat mine;
    if (fstat(replacement, &mine) != 0) return Result<void>::failure(strerror(errno));
    if ((mine.st_uid != st.st_uid || mine.st_gid != st.st_gid) &&
        fchown(replacement, st.st_uid, st.st_gid) != 0) {
        return Result<void>::failure(format("its owner %u:%u cannot be kept (%s)",
                                            static_cast<unsigned>(st.st_uid),
                                            static_cast<unsigned>(st.st_gid), strerror(errno)));
    }
    if (fchmod(replacement, st.st_mode & 0777) != 0) return Result<void>::failure(strerror(errno));

    Result<std::vector<std::string>> theirs = attributeNames(target);
    if (!theirs) return Result<void>::failure("its attributes cannot be read: " + theirs.reason());
    // What the new file got from its folder (a default ACL) and the old one does not have goes.
    Result<std::vector<std::string>> ours = attributeNames(replacement);
    if (!ours) return Result<void>::failure(ours.reason());
    for (const std::string& name : *ours) {
        if (std::find(theirs->begin(), theirs->end(), name) != theirs->end()) continue;
        if (fremovexattr(replacement, name.c_str()) != 0) {
            return Result<void>::failure("the new file's " + name + " cannot be removed (" +
                                         strerror(errno) + ")");
        }
    }
    for (const std::string& name : *theirs) {
        // A file capability gives whoever runs the file privileges, as a set-id bit does: the
        // new contents are not the file that was given it.
        if (name == kFileCapability) continue;
        Result<std::vector<char>> value = attributeValue(target, name);
        if (!value) return Result<void>::failure("its " + name + " cannot be read");
        if (fsetxattr(replacement, name.c_str(), value->data(), value->size(), 0) != 0) {
            return Result<void>::failure("its " + name + " cannot be copied (" + strerror(errno) +
                                         ")");
        }
    }
    return Result<void>::ok();
}

}  // namespace quendra_tool
