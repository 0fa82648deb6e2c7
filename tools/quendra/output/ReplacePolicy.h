// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "Result.h"

namespace quendra_tool {

// How a finished output takes the place of the file at its path. Renaming a new file over the
// old one makes another file: it is done only where that keeps what the file is (as Vim's
// backupcopy=auto and Emacs's backup-by-copying rules decide); otherwise the finished output is
// copied into the file itself.
enum class Replacement {
    kCreate,   // no file there yet: the new one is linked in under the name
    kRename,   // a new file, given everything the old one had, renamed over it
    kInPlace,  // the old file itself, truncated and written with the finished output
};

// Why renaming over the file |st| at |name| in |folder| could not keep what it is, before
// anything is tried: it has other names (hard links), or it is a mount point (a file bind-mounted
// into place, as a container's -v f:f). Nothing where renaming may keep it.
std::optional<std::string> renameCannotKeep(int folder, const std::string& name,
                                            const struct stat& st);

// Gives |replacement|, a new file, what the file |target| is: its owner and group, its
// permission bits (not set-id ones: the kernel clears them on a write, and a set-uid data file
// helps nobody), its ACL and its extended attributes but a file capability
// (security.capability, set-id bits by another name), and none it does not have. The mode goes
// first and the ACL after it, so the ACL's mask is never taken for the group's bits. Says why
// where one cannot be given (another user's file, an attribute this process may not set): the
// file is then written in place.
Result<void> carryOver(int target, const struct stat& st, int replacement);

// What a redirect's open(O_CREAT, 0666) gives a new file in a folder: the folder's default ACL,
// as the kernel applies it, where the folder has one, and else 0666 less the umask.
struct RedirectMode {
    std::vector<char> acl;  // system.posix_acl_access, or empty
    mode_t mode = 0644;
};

// Reads it for the folder |folder| (O_PATH will do), while the folder may still be read.
RedirectMode redirectModeIn(int folder);
// Gives it to |file|, made private (0600) at first.
Result<void> giveRedirectMode(int file, const RedirectMode& mode);

}  // namespace quendra_tool
