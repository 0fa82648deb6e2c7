// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/unique_fd.h>
#include <sys/types.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quendra_tool {

// A file to probe, opened for reading, or a path that could not be opened or walked.
struct FoundFile {
    std::string path;
    android::base::unique_fd fd;       // read-only, non-blocking
    bool fromWalk = false;             // found inside a folder, not named on the command line
    std::optional<std::string> error;  // the file or folder could not be opened or read
};

// A file as the kernel knows it, whatever its names.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// What a walk does with a symlink it meets inside a folder.
enum class Links {
    kPassOver,  // as `find -type f`: a link is neither entered nor opened
    kFollow,    // as `find -L -type f`: a link counts for what it leads to
};

// The files |paths| name, in order, each opened as it is found. A folder is walked depth first,
// each folder's entries in byte order of their names, and gives its regular files only, as
// `find -type f` would: FIFOs, sockets and devices are passed over, and so are symlinks unless
// the walk follows them. A path named on the command line is followed as given: a folder is
// walked, and anything else opened as it stands, even a FIFO.
//
// Every step is relative to the folder's descriptor, so a tree deeper than PATH_MAX is walked as
// `find` walks it, and one descriptor is open at a time however deep the walk goes (and one more
// for each followed link on the way down, whose ".." does not lead back). Each level keeps its
// own name and its folder's entries, never a path: a path is put together only for a file handed
// over, so time and memory go with the depth, not with its square.
//
// A file found inside a folder that is |passOver| by any name is passed over too: the report
// probe writes there (`probe clips/ > clips/report.json`) is no media of the tree, and reading it
// as it grows would read the report itself, as ripgrep's walk passes over its standard output.
class DirectoryWalk {
  public:
    explicit DirectoryWalk(std::vector<std::string> paths, Links links = Links::kPassOver,
                           std::optional<FileIdentity> passOver = std::nullopt)
        : mPaths(std::move(paths)), mLinks(links), mPassOver(passOver) {}

    // The next file, or nothing once every path has been walked.
    std::optional<FoundFile> next();

  private:
    struct Entry {
        std::string name;
        unsigned char type;  // the folder's own word for it (DT_*), which saves a stat
        bool operator<(const Entry& other) const { return name < other.name; }
    };
    struct Folder {
        std::string name;  // in the folder above; the path as given for the first level
        dev_t device = 0;
        ino_t inode = 0;
        std::vector<Entry> entries;  // sorted by name
        size_t at = 0;
        // The folder above, held where this one was reached through a link, whose ".." leads
        // elsewhere.
        android::base::unique_fd above;
    };
    // The path of |name| in the deepest folder (of that folder itself for an empty |name|).
    std::string pathOf(const std::string& name) const;
    // Lists the folder open as |fd| into a new level, or says why not. |above| is the folder the
    // walk came from, where ".." would not lead back to it.
    std::optional<FoundFile> enter(android::base::unique_fd fd, std::string name,
                                   android::base::unique_fd above);
    // Back to the folder one level up, checked to be the one left.
    bool leave();

    // next()'s steps, each giving what to hand out (a file, or a path that could not be walked)
    // or nothing to walk on: a path named on the command line; the deepest folder, once its
    // entries are done; one of its entries; a folder entered from there; and a file opened.
    std::optional<FoundFile> startPath(const std::string& path);
    std::optional<FoundFile> leaveFinished();
    std::optional<FoundFile> visit(const Entry& entry);
    std::optional<FoundFile> descend(const std::string& name, bool link);
    std::optional<FoundFile> openEntry(const std::string& name);

    std::vector<std::string> mPaths;
    Links mLinks;
    std::optional<FileIdentity> mPassOver;
    size_t mNextPath = 0;
    std::vector<Folder> mLevels;
    std::set<std::pair<dev_t, ino_t>> mOnPath;  // the levels' folders: a loop comes back to one
    android::base::unique_fd mFolder;           // the deepest level's
};

}  // namespace quendra_tool
