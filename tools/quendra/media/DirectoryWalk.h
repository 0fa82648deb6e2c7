#pragma once

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace quendra_tool {

// A file to probe, opened for reading, or a path that could not be opened or walked.
struct FoundFile {
    std::string path;
    android::base::unique_fd fd;       // read-only, non-blocking
    bool fromWalk = false;             // found inside a folder, not named on the command line
    std::optional<std::string> error;  // the file or folder could not be opened or read
};

// The files |paths| name, in order, each opened as it is found. A folder is walked depth first,
// each folder's entries in byte order of their names, and gives its regular files only, as
// `find -type f` would: FIFOs, sockets and devices are passed over, and so is a symlink unless it
// leads to a regular file (a symlink to a folder is not followed). A path that is not a folder is
// opened as it stands, even a FIFO.
//
// Every step is relative to the folder's descriptor, so a tree deeper than PATH_MAX is walked as
// `find` walks it, and one descriptor is open at a time however deep the walk goes. Memory goes
// with the folders being listed, one folder's names at each depth, never with the whole tree.
class DirectoryWalk {
  public:
    explicit DirectoryWalk(std::vector<std::string> paths) : mPaths(std::move(paths)) {}

    // The next file, or nothing once every path has been walked.
    std::optional<FoundFile> next();

  private:
    struct Entry {
        std::string name;
        unsigned char type;  // the folder's own word for it (DT_*), which saves a stat
        bool operator<(const Entry& other) const { return name < other.name; }
    };
    struct Folder {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
        std::vector<Entry> entries;  // sorted by name
        size_t at = 0;
    };
    // Lists the folder open as |fd| at |path| into a new level, or says why not.
    std::optional<FoundFile> enter(android::base::unique_fd fd, std::string path);
    // Back to the folder one level up, by "..", checked to be the one left.
    bool leave();

    std::vector<std::string> mPaths;
    size_t mNextPath = 0;
    std::vector<Folder> mLevels;
    android::base::unique_fd mFolder;  // the deepest level's
};

}  // namespace quendra_tool
