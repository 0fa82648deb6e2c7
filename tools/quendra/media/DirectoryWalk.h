#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quendra_tool {

// A file to probe, or a path that could not be walked.
struct FoundFile {
    std::string path;
    bool fromWalk = false;             // found inside a folder, not named on the command line
    std::optional<std::string> error;  // the folder could not be read
};

// The files |paths| name, in order. A folder is walked depth first, each folder's entries in
// byte order of their names, and gives its regular files only, as `find -type f` would: FIFOs,
// sockets and devices are passed over, and so is a symlink unless it leads to a regular file (a
// symlink to a folder is not followed). A path that is not a folder is taken as it stands, even
// a FIFO. Memory grows with the number of files and with the depth, never with its square.
std::vector<FoundFile> findFiles(const std::vector<std::string>& paths);

}  // namespace quendra_tool
