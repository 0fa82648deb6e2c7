// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/unique_fd.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "Result.h"

namespace quendra_tool {

// What an output path names, after the symlinks a write through it would follow: the folder it
// is in, held open, and its name there, so that every later step works relative to the folder's
// descriptor (a folder path near PATH_MAX works wherever its file does, and a folder renamed
// meanwhile cannot send a step elsewhere).
struct TargetPath {
    android::base::unique_fd folder;      // O_PATH
    std::string name;                     // in |folder|
    std::string shownFolder;              // the folder as a path, for messages
    std::optional<struct stat> existing;  // the file there, where there is one
    // A path to one of a process's open files (/dev/stdout is /proc/self/fd/1, /dev/fd/N),
    // which names an open file rather than a place: written through as it stands.
    std::optional<std::string> openFile;
};

// Follows |path| as the kernel would for a write: links are followed where it would follow
// them, and refused where it would refuse them (fs.protected_symlinks: in a sticky folder that
// anyone may write, only a link of the caller's own or of the folder's owner is followed). A
// link with no file behind it names the file to be made there. Says why in one phrase where the
// path cannot be followed.
Result<TargetPath> resolveTarget(const std::string& path);

// The kernel's fs.protected_* settings, read from /proc/sys/fs; 0 where it cannot be read.
int protectedSetting(const char* name);

}  // namespace quendra_tool
