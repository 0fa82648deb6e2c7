// SPDX-License-Identifier: Apache-2.0
// The walk itself, step by step, where what a step finds depends on what changed between two
// steps: a case the tool cannot be stopped in the middle of from outside.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "DirectoryWalk.h"
#include "support/HostRoot.h"

namespace fs = std::filesystem;
using quendra_tool::DirectoryWalk;
using quendra_tool::FoundFile;

namespace {

// A folder moved elsewhere while the walk is inside it: on the way back up, ".." is its new
// folder, not the one the walk came from, whose entries would be opened there under the old
// folder's name. The walk says so and stops that path, as `find` does.
TEST(DirectoryWalk, AFolderMovedWhileItIsWalkedEndsThatPath) {
    quendra_test::HostRoot root;
    const std::string top = root.path() + "/top";
    fs::create_directories(top + "/a");
    fs::create_directories(root.path() + "/elsewhere");
    std::ofstream(top + "/a/x.wav") << "x";
    std::ofstream(top + "/b.wav") << "b";
    std::ofstream(root.path() + "/elsewhere/b.wav") << "not top's";

    DirectoryWalk walk({top});
    std::optional<FoundFile> found = walk.next();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, top + "/a/x.wav");
    ASSERT_EQ(rename((top + "/a").c_str(), (root.path() + "/elsewhere/a").c_str()), 0);

    found = walk.next();
    ASSERT_TRUE(found) << "the walk went on as if nothing had moved";
    EXPECT_EQ(found->path, top);
    ASSERT_TRUE(found->error) << "handed over as " << found->path;
    EXPECT_EQ(*found->error,
              "cannot walk: the directory changed while it was walked (after " + top + "/a)");
    EXPECT_FALSE(walk.next());
}

// A file the folder listed as a regular one, swapped for a symlink before the walk opens it:
// the link is passed over, as it would have been had it been one when listed, and never opened
// for what it leads to (a file the user did not name, here one outside the tree). Under
// --follow, a link counts for what it leads to: a regular file is opened, and a link to a device
// or a FIFO is passed over, as `find -L -type f` passes it over, without being opened: opening a
// device may act (a watchdog armed, a tape rewound), and opening a FIFO lets a writer waiting on
// it go on.
TEST(DirectoryWalk, AFileSwappedForALinkAfterTheListingIsNotFollowed) {
    quendra_test::HostRoot root;
    const std::string top = root.path() + "/top";
    fs::create_directories(top);
    std::ofstream(top + "/a.wav") << "a";
    std::ofstream(top + "/c.wav") << "c";
    const std::string outside = root.path() + "/outside";
    std::ofstream(outside) << "not the tree's";
    const std::string fifo = root.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        quendra_tool::Links links;
        std::string target;
        bool opened;  // for what it leads to
    } cases[] = {
            {quendra_tool::Links::kPassOver, outside, false},
            {quendra_tool::Links::kFollow, outside, true},
            {quendra_tool::Links::kFollow, "/dev/null", false},
            {quendra_tool::Links::kFollow, fifo, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(
                (c.links == quendra_tool::Links::kFollow ? "--follow, " : "links passed over, ") +
                c.target);
        std::error_code gone;
        fs::remove(top + "/b.wav", gone);
        std::ofstream(top + "/b.wav") << "b";
        DirectoryWalk walk({top}, c.links);
        std::optional<FoundFile> found = walk.next();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->path, top + "/a.wav");
        // b.wav was listed as a regular file; it is a link now.
        fs::remove(top + "/b.wav");
        fs::create_symlink(c.target, top + "/b.wav");

        found = walk.next();
        ASSERT_TRUE(found);
        // No reader holds the FIFO open: a writer that does not wait finds none.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_EQ(writer, -1) << "the FIFO was opened for reading";
        if (writer >= 0) close(writer);
        if (c.opened) {
            EXPECT_EQ(found->path, top + "/b.wav");
            found = walk.next();
            ASSERT_TRUE(found);
        }
        EXPECT_EQ(found->path, top + "/c.wav") << "the link was opened";
        EXPECT_FALSE(found->error) << *found->error;
        char byte = 0;
        EXPECT_EQ(pread(found->fd, &byte, 1, 0), 1);
        EXPECT_EQ(byte, 'c');
        EXPECT_FALSE(walk.next());
    }
}

}  // namespace
