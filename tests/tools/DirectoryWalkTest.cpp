// SPDX-License-Identifier: Apache-2.0
// The walk itself, step by step, where what a step finds depends on what changed between two
// steps: a case the tool cannot be stopped in the middle of from outside.

#include <gtest/gtest.h>
#include <stdio.h>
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
// --follow, a link counts for what it leads to.
TEST(DirectoryWalk, AFileSwappedForALinkAfterTheListingIsNotFollowed) {
    quendra_test::HostRoot root;
    const std::string top = root.path() + "/top";
    fs::create_directories(top);
    std::ofstream(top + "/a.wav") << "a";
    std::ofstream(top + "/b.wav") << "b";
    std::ofstream(top + "/c.wav") << "c";
    std::ofstream(root.path() + "/outside") << "not the tree's";

    for (const quendra_tool::Links links :
         {quendra_tool::Links::kPassOver, quendra_tool::Links::kFollow}) {
        const bool follow = links == quendra_tool::Links::kFollow;
        SCOPED_TRACE(follow ? "--follow" : "links passed over");
        fs::remove(top + "/b.wav");
        std::ofstream(top + "/b.wav") << "b";
        DirectoryWalk walk({top}, links);
        std::optional<FoundFile> found = walk.next();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->path, top + "/a.wav");
        // b.wav was listed as a regular file; it is a link now.
        fs::remove(top + "/b.wav");
        fs::create_symlink(root.path() + "/outside", top + "/b.wav");

        found = walk.next();
        ASSERT_TRUE(found);
        if (follow) {
            EXPECT_EQ(found->path, top + "/b.wav");
            found = walk.next();
            ASSERT_TRUE(found);
        }
        EXPECT_EQ(found->path, top + "/c.wav") << "the link was opened";
        EXPECT_FALSE(found->error) << *found->error;
        char byte = 0;
        ASSERT_EQ(pread(found->fd, &byte, 1, 0), 1);
        EXPECT_EQ(byte, 'c');
        EXPECT_FALSE(walk.next());
    }
}

}  // namespace
