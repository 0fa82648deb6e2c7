// SPDX-License-Identifier: Apache-2.0
// Where quendra's output goes: the --output targets a shell user names, each held beside what a
// shell redirect does to the same target, and a standard output that fails.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <quendra.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "support/HostRoot.h"
#include "support/Run.h"
#include "support/Sysctl.h"
#include "tools/Quendra.h"

namespace fs = std::filesystem;
using quendra_test::quendra;
using quendra_test::readFile;
using quendra_test::RunOptions;
using quendra_test::RunResult;

namespace {

// Used as user id and as group id alike: the chown calls give a file to this pair, and ownerOf is
// compared with the same pair.
constexpr uid_t kNobody = 65534;
// A group that uid 65534 is made a member of where a case needs it; it need not be named.
constexpr gid_t kShared = 4242;

// A run that names no frames, so the file it writes is the 36-byte header alone. The hex struct C,
// the width and the height are repeated in expectedHeader; change them in both places together.
const std::vector<std::string> kVc1 = {"vc1", "--struct-c", "4FF91A11", "--width",
                                       "640", "--height",   "480"};

// Builds the header through the library from the same struct C bytes, width and height that kVc1
// passes as words. A case can then compare the whole output file with it, not just a part.
std::string expectedHeader() {
    unsigned char data[4] = {0x4F, 0xF9, 0x1A, 0x11};
    android::VC1_SL_META meta = {};
    android::dec_slm(&meta, data, 640, 480);
    unsigned char header[36];
    android::enc_slm_bs(header, &meta);
    // The length is given because the header is binary: the height 480 alone brings zero bytes,
    // and a string built from a bare pointer would end at the first of them.
    return std::string(reinterpret_cast<char*>(header), sizeof(header));
}

// Looks at the name itself, without following a symlink. When lstat fails the struct stays zeroed,
// so a missing file shows as mode 0, inode 0 and owner 0 instead of raising an error.
struct stat statOf(const std::string& path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st;
}

// Returns the file type together with the permission bits. Callers mask with 07777 to compare
// permissions, or pass the whole value to S_ISLNK, S_ISCHR or S_ISFIFO.
mode_t modeOf(const std::string& path) {
    return statOf(path).st_mode;
}

// The chmod comes after the write for two reasons: the umask cannot take bits away from it, and
// set-id bits are not lost to the write. The temporary stream is closed at the end of its
// statement, so the text is in the file by then.
void writeFile(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), mode);
}

std::pair<uid_t, gid_t> ownerOf(const std::string& path) {
    const struct stat st = statOf(path);
    return {st.st_uid, st.st_gid};
}

// The file's ACL as getfacl prints it, numerically and without the header, or "" without one.
std::string aclOf(const std::string& path) {
    // With -n a user entry reads "user:65534" whatever name the machine gives that id, and -E
    // leaves out the effective-rights remarks, so the cases can search for exact entries. A
    // failure comes back as text, which then shows in the failed comparison.
    RunResult run = quendra_test::runProgram({"/usr/bin/getfacl", "-cnp", "-E", path});
    return run.status == 0 ? run.out : "getfacl failed: " + run.err;
}

// Runs setfacl with the words given, the file last. haveAcl relies on the result; the setups do
// not look at it, because their cases run only once haveAcl has succeeded.
bool setAcl(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"/usr/bin/setfacl"};
    words.insert(words.end(), args.begin(), args.end());
    return quendra_test::runProgram(words).status == 0;
}

std::string userAttribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t n = lgetxattr(path.c_str(), name, value, sizeof(value));
    return n < 0 ? "<none>" : std::string(value, static_cast<size_t>(n));
}

// The test's own redirect, `: > path`, as a shell makes it: open(O_CREAT | O_TRUNC, 0666).
void redirect(const std::string& path) {
    // Permissions are left to the umask or the folder's default ACL, which makes the result a
    // yardstick for the tool's own file. A failed open is silent here, so a case that depends on
    // it has to look for the file.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd >= 0) close(fd);
}

// A directory that uid 65534 may enter, with what a case puts in it.
class Scratch {
  public:
    // Set by chmod so that the umask has no say. Without write permission for others, uid 65534
    // could not create a file beside the output, and the cases meant to be refused by one file's
    // mode would be refused by the folder.
    Scratch() { chmod(mRoot.path().c_str(), 0777); }
    std::string operator/(const std::string& name) const { return mRoot.path() + "/" + name; }
    const std::string& path() const { return mRoot.path(); }

    // Every name under the folder: what a finished run may not have left behind.
    std::set<std::string> names() const {
        // Collects bare file names from every depth, not paths, so two files of the same name in
        // different subfolders count once. The test compares a set taken after setup with one
        // taken after the run.
        std::set<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(mRoot.path())) {
            found.insert(e.path().filename().string());
        }
        return found;
    }

  private:
    quendra_test::HostRoot mRoot;
};

// What a case needs that not every machine gives.
enum Needs : unsigned {
    // The values are single bits, so a case can ask for several, as in kRoot | kAcl, and the loop
    // can test each with &.
    kNothing = 0,
    kRoot = 1,   // to give a file to another user, or to set a sysctl
    kAcl = 2,    // setfacl and getfacl, and a file system with ACLs
    kMount = 4,  // a bind mount
};

// Makes a real ACL entry on a scratch file instead of just looking for the program, since setfacl
// may be installed while the file system refuses ACLs. The answer is kept in a static, so the
// probe runs once per process.
bool haveAcl() {
    static const bool have = [] {
        quendra_test::HostRoot dir;
        const std::string file = dir.path() + "/f";
        writeFile(file, "", 0644);
        return access("/usr/bin/setfacl", X_OK) == 0 && setAcl({"-m", "u:65534:r", file});
    }();
    return have;
}

// Runs the tool once per table row. A row's setup prepares a fresh folder and returns the path,
// the loop runs the tool and checks the exit status, the message and stray files, and the row's
// check looks at what became of the target. The header and the lambdas declared before the table
// are captured by reference, so they must outlive it.
TEST(OutputTargets, WriteAsARedirectWouldAndWholeOrNotAtAll) {
    const std::string header = expectedHeader();
    const std::string longName(255, 'n');
    bool userAttributes = false;

    struct Case {
        const char* name;
        // True where the permission bits have to count: root passes over them, so such a case
        // would prove nothing when run as root.
        bool asNobody;
        unsigned needs;
        // Makes what the case needs in |dir| and returns the --output path.
        std::function<std::string(const Scratch& dir)> setup;
        // In this table 0 means written, 2 means the target was refused before anything was
        // written, and 1 means the write itself failed, as on /dev/full.
        int status;
        const char* message;  // what stderr must say, or "" for no message
        std::function<void(const Scratch& dir)> check;
        // The default lets a row leave this out; it matters to a case that reaches its file
        // through group membership.
        std::vector<gid_t> groups = {};  // uid 65534's supplementary groups
    };
    // The inode of a file before the run, to tell a rename (a new file) from a write in place.
    std::map<std::string, ino_t> before;
    // Call this in setup, after the file has its final form and before the tool runs; sameInode
    // then compares in check. A path that was not remembered is looked up as inode 0, so the
    // comparison fails instead of passing by chance.
    auto remember = [&](const std::string& path) { before[path] = statOf(path).st_ino; };
    auto sameInode = [&](const std::string& path) { return statOf(path).st_ino == before[path]; };

    // An existing file of |mode|, replaced: the new one has the same bits.
    auto keepsItsMode = [&](const char* name, mode_t mode) {
        // The mode is captured by value because the two lambdas outlive this call, while the
        // header may be captured by reference because it lives as long as the test.
        return Case{name,
                    false,
                    kNothing,
                    [mode](const Scratch& d) {
                        writeFile(d / "f", "old", mode);
                        return d / "f";
                    },
                    0,
                    "",
                    [&header, mode](const Scratch& d) {
                        EXPECT_EQ(readFile(d / "f"), header);
                        EXPECT_EQ(modeOf(d / "f") & 07777, mode);
                    }};
    };
    const Case cases[] = {
            {"new path: 0666 less the umask, as a redirect makes it", false, kNothing,
             [](const Scratch& d) {
                 // Made in the same folder and under the same umask as the tool's file. The
                 // expected mode is read from it instead of being written down: with umask 022
                 // both are 0644, with 077 both are 0600.
                 redirect(d / "redirected");
                 return d / "new.rcv";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "new.rcv"), header);
                 EXPECT_EQ(modeOf(d / "new.rcv") & 07777, modeOf(d / "redirected") & 07777);
             }},
            {"new file under a default ACL gets the ACL a redirect gets, mask included", false,
             kAcl,
             [](const Scratch& d) {
                 // The default ACL has to be on the folder before the redirect, since a file takes
                 // it over at the moment it is created. The tool's file is created later under the
                 // same ACL, so the two can be compared entry by entry.
                 fs::create_directory(d / "shared");
                 setAcl({"-d", "-m", "u::rw,g::rw,o::r,u:65534:rw,m::rw", d / "shared"});
                 redirect(d / "shared/redirected");
                 return d / "shared/new.rcv";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "shared/new.rcv"), header);
                 EXPECT_EQ(aclOf(d / "shared/new.rcv"), aclOf(d / "shared/redirected"));
                 // Two files without any extended ACL would also be equal, so this shows that the
                 // default ACL really reached the new file, with its mask still giving write.
                 EXPECT_NE(aclOf(d / "shared/new.rcv").find("mask::rw-"), std::string::npos);
             }},
            keepsItsMode("existing file keeps its mode", 0640),
            keepsItsMode("a file anyone may write keeps every permission bit", 0666),
            {"set-id bits are not carried onto the new contents", false, kNothing,
             [](const Scratch& d) {
                 // 06755 is set-uid (04000) and set-gid (02000) on top of 0755. The check expects
                 // the lower nine bits back and the two upper ones gone.
                 writeFile(d / "setuid", "old", 06755);
                 return d / "setuid";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "setuid"), header);
                 EXPECT_EQ(modeOf(d / "setuid") & 07777, 0755u);
             }},
            {"another user's private file keeps mode and owner", false, kRoot,
             [](const Scratch& d) {
                 writeFile(d / "theirs", "old", 0600);
                 // Giving a file away needs root. The tool then runs as root too, so a replacement
                 // would belong to root unless its owner is set back; the check looks at owner and
                 // group for that reason.
                 chown((d / "theirs").c_str(), kNobody, kNobody);
                 return d / "theirs";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "theirs"), header);
                 EXPECT_EQ(modeOf(d / "theirs") & 07777, 0600u);
                 EXPECT_EQ(ownerOf(d / "theirs"), std::make_pair(kNobody, kNobody));
             }},
            {"an ACL and user attributes are carried, the mask never taken for group bits", false,
             kAcl,
             [&](const Scratch& d) {
                 // Mode 0640 gives the group read. Adding a named user with rw makes setfacl raise
                 // the mask to rw, and stat then shows the mask in the group bits: 0660. A tool
                 // that copied those bits as the group's own would give the owning group write.
                 writeFile(d / "acl", "old", 0640);
                 setAcl({"-m", "u:65534:rw", d / "acl"});
                 // tmpfs takes user attributes from Linux 6.6 on: where the file system
                 // refuses one, there is none to carry.
                 userAttributes = setxattr((d / "acl").c_str(), "user.comment", "kept", 4, 0) == 0;
                 remember(d / "acl");
                 return d / "acl";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "acl"), header);
                 EXPECT_NE(aclOf(d / "acl").find("user:65534:rw-"), std::string::npos)
                         << aclOf(d / "acl");
                 // The group entry must still be the r-- of the original 0640, not the rw- that
                 // the mask shows through the mode.
                 EXPECT_NE(aclOf(d / "acl").find("group::r--"), std::string::npos)
                         << "the owning group gained the mask's write";
                 if (userAttributes) {
                     EXPECT_EQ(userAttribute(d / "acl", "user.comment"), "kept");
                 }
             }},
            {"a file capability is never carried: set-id bits by another name", false, kRoot,
             [&](const Scratch& d) {
                 // The contents go in before the capability is set, because Linux drops a file's
                 // capability when the file is written.
                 writeFile(d / "capable", "old", 0755);
                 // cap_setuid, permitted and effective (struct vfs_cap_data, revision 2).
                 const uint32_t capability[5] = {0x02000001, 1u << 7, 0, 0, 0};
                 setxattr((d / "capable").c_str(), "security.capability", capability,
                          sizeof(capability), 0);
                 // Where the file system takes user attributes (tmpfs before Linux 6.6 does not).
                 userAttributes =
                         setxattr((d / "capable").c_str(), "user.comment", "kept", 4, 0) == 0;
                 return d / "capable";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "capable"), header);
                 EXPECT_EQ(modeOf(d / "capable") & 07777, 0755u);
                 // Read through the same helper as the user attribute below: one has to be gone
                 // while the other is kept, so neither copying all attributes nor copying none
                 // would pass.
                 EXPECT_EQ(userAttribute(d / "capable", "security.capability"), "<none>");
                 if (userAttributes) {
                     EXPECT_EQ(userAttribute(d / "capable", "user.comment"), "kept");
                 }
             }},
            {"a file without an ACL gets none from its folder's default ACL", false, kAcl,
             [&](const Scratch& d) {
                 // The order matters: the plain file is made first and so has no ACL of its own. A
                 // replacement created in the folder afterwards would inherit the user:65534
                 // entry, and the tool has to leave that off.
                 fs::create_directory(d / "defaults");
                 writeFile(d / "defaults/plain", "old", 0640);
                 setAcl({"-d", "-m", "u:65534:rw", d / "defaults"});
                 return d / "defaults/plain";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "defaults/plain"), header);
                 EXPECT_EQ(aclOf(d / "defaults/plain").find("user:65534"), std::string::npos)
                         << aclOf(d / "defaults/plain");
                 EXPECT_EQ(modeOf(d / "defaults/plain") & 07777, 0640u);
             }},
            {"a file with another name is written in place: both names see it", false, kNothing,
             [&](const Scratch& d) {
                 writeFile(d / "linked", "old", 0644);
                 // The second hard link is what rules out a rename: that would put a new inode
                 // under one name and leave the old contents under the other.
                 fs::create_hard_link(d / "linked", d / "other-name");
                 remember(d / "linked");
                 return d / "linked";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "linked"), header);
                 EXPECT_EQ(readFile(d / "other-name"), header);
                 EXPECT_TRUE(sameInode(d / "linked"));
             }},
            {"a set-id file written in place loses its set-id bits, whoever writes it", false,
             kNothing,
             [&](const Scratch& d) {
                 // The link gives the file two names, which leads to writing in place. Linux
                 // clears set-id bits when an ordinary user writes, but not for a writer with
                 // CAP_FSETID such as root, so there the bits go only if the tool removes them.
                 writeFile(d / "setid", "old", 06775);
                 fs::create_hard_link(d / "setid", d / "setid-name");
                 remember(d / "setid");
                 return d / "setid";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "setid"), header);
                 EXPECT_TRUE(sameInode(d / "setid"));
                 EXPECT_EQ(modeOf(d / "setid") & 07777, 0775u);
             }},
            {"a longer file with another name is cut at the new end", false, kNothing,
             [&](const Scratch& d) {
                 // 100 old bytes against a 36-byte header: written in place without cutting, the
                 // file would keep 64 bytes of 'o' at its end, and the comparison with the header
                 // would fail.
                 writeFile(d / "long", std::string(100, 'o'), 0644);
                 fs::create_hard_link(d / "long", d / "long-name");
                 remember(d / "long");
                 return d / "long";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "long"), header);
                 EXPECT_TRUE(sameInode(d / "long"));
             }},
            {"symlink: the target is written, the link stays", false, kNothing,
             [](const Scratch& d) {
                 writeFile(d / "target", "old", 0644);
                 // The link text is relative, so it is resolved from the link's folder and not
                 // from the folder the tool is started in. A rename onto the link's own name would
                 // replace the link, which the check on its type would show.
                 fs::create_symlink("target", d / "link");
                 return d / "link";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_TRUE(S_ISLNK(modeOf(d / "link")));
                 EXPECT_EQ(readFile(d / "target"), header);
             }},
            {"dangling symlink: its target is made", false, kNothing,
             [](const Scratch& d) {
                 fs::create_directory(d / "sub");
                 // The link lies in one folder and its target in another, so the new file must
                 // appear in sub. A file made beside the link would be caught by the check and by
                 // the search for stray names.
                 fs::create_symlink("sub/made", d / "dangling");
                 return d / "dangling";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_TRUE(S_ISLNK(modeOf(d / "dangling")));
                 EXPECT_EQ(readFile(d / "sub/made"), header);
             }},
            {"character device is written in place", false, kNothing,
             [](const Scratch&) { return std::string("/dev/null"); }, 0, "",
             [](const Scratch&) { EXPECT_TRUE(S_ISCHR(modeOf("/dev/null"))); }},
            {"full device reports the write error", false, kNothing,
             [](const Scratch&) { return std::string("/dev/full"); }, 1, "No space left on device",
             [](const Scratch&) { EXPECT_TRUE(S_ISCHR(modeOf("/dev/full"))); }},
            {"a name of 255 bytes", false, kNothing, [&](const Scratch& d) { return d / longName; },
             0, "", [&](const Scratch& d) { EXPECT_EQ(readFile(d / longName), header); }},
            {"missing directory", false, kNothing,
             [](const Scratch& d) { return d / "no/such/out.rcv"; }, 2, "No such file or directory",
             [](const Scratch& d) { EXPECT_FALSE(fs::exists(d / "no")); }},
            {"read-only file is refused", true, kNothing,
             [](const Scratch& d) {
                 // The user owns the file and may write the folder, so replacing it by a rename
                 // would be possible. The refusal has to come from the file's own missing write
                 // bit, as it does for a redirect.
                 writeFile(d / "ro", "old", 0444);
                 chown((d / "ro").c_str(), kNobody, kNobody);
                 return d / "ro";
             },
             2, "Permission denied",
             [](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "ro"), "old");
                 EXPECT_EQ(modeOf(d / "ro") & 07777, 0444u);
             }},
            {"writable file in a read-only directory is written in place, as a redirect would",
             true, kNothing,
             [&](const Scratch& d) {
                 // The folder is closed after the file is in it. At 0555 no file can be created or
                 // renamed there, but the file's owner may still write the file, which leaves
                 // writing in place as the one way.
                 fs::create_directory(d / "locked");
                 writeFile(d / "locked/f", "old", 0644);
                 chown((d / "locked/f").c_str(), kNobody, kNobody);
                 chmod((d / "locked").c_str(), 0555);
                 remember(d / "locked/f");
                 return d / "locked/f";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "locked/f"), header);
                 EXPECT_TRUE(sameInode(d / "locked/f"));
                 // Write permission is given back because an ordinary user could not otherwise
                 // remove the file from this folder.
                 chmod((d / "locked").c_str(), 0755);
             }},
            {"a new file in a read-only directory names the directory", true, kNothing,
             [](const Scratch& d) {
                 fs::create_directory(d / "closed");
                 // Here no file exists to be written in place, so the folder's mode decides, and
                 // the message is expected to go on with "(folder" after the system's reason.
                 chmod((d / "closed").c_str(), 0555);
                 return d / "closed/new.rcv";
             },
             2, "Permission denied (folder",
             [](const Scratch& d) {
                 EXPECT_FALSE(fs::exists(d / "closed/new.rcv"));
                 chmod((d / "closed").c_str(), 0755);
             }},
            {"an empty name is refused", false, kNothing,
             [](const Scratch&) { return std::string(); }, 2, "the name is empty",
             [](const Scratch&) {}},
            {"a member of the file's group writes it in place: owner, group and bits stay",
             true,
             kRoot,
             [&](const Scratch& d) {
                 // The group may write both the folder and the file, so a replacement could be
                 // made, but it would belong to uid 65534, who cannot give it to root. Keeping the
                 // owner therefore means writing in place, which the inode check confirms.
                 fs::create_directory(d / "team");
                 chown((d / "team").c_str(), 0, kShared);
                 chmod((d / "team").c_str(), 0775);
                 writeFile(d / "team/shared", "old", 0664);
                 chown((d / "team/shared").c_str(), 0, kShared);
                 remember(d / "team/shared");
                 return d / "team/shared";
             },
             0,
             "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "team/shared"), header);
                 EXPECT_EQ(ownerOf(d / "team/shared"), std::make_pair(uid_t{0}, kShared));
                 EXPECT_EQ(modeOf(d / "team/shared") & 07777, 0664u);
                 EXPECT_TRUE(sameInode(d / "team/shared"));
             },
             {kShared}},
            {"a collaborator with ACL rights writes in place: the owner keeps the file", true,
             kRoot | kAcl,
             [&](const Scratch& d) {
                 // At 0640 uid 65534 has no right to root's file except through the ACL entry. A
                 // new file in its place would belong to the writer, so the check wants the old
                 // owner, the entry and the inode.
                 writeFile(d / "ours", "old", 0640);
                 setAcl({"-m", "u:65534:rw", d / "ours"});
                 remember(d / "ours");
                 return d / "ours";
             },
             0, "",
             [&](const Scratch& d) {
                 EXPECT_EQ(readFile(d / "ours"), header);
                 EXPECT_EQ(ownerOf(d / "ours"), std::make_pair(uid_t{0}, gid_t{0}));
                 EXPECT_NE(aclOf(d / "ours").find("user:65534:rw-"), std::string::npos);
                 EXPECT_TRUE(sameInode(d / "ours"));
             }},
            {"a folder path of 4 080 bytes takes the file, as it takes a redirect", false, kNothing,
             [](const Scratch& d) {
                 // Builds a path of 4080 bytes whatever the scratch folder's length. From 20
                 // bytes, twenty pieces of 201 give 4040, and the last piece adds a slash and 39
                 // letters. Linux takes at most 4096 bytes with the closing zero, which leaves 14
                 // for a file name here: "x" fits, a long temporary name after the full path does
                 // not.
                 std::string deep = d.path();
                 while (deep.size() + 201 < 4080) deep += "/" + std::string(200, 'd');
                 deep += "/" + std::string(4080 - deep.size() - 1, 'e');
                 fs::create_directories(deep);
                 redirect(deep + "/r");
                 return deep + "/x";
             },
             0, "",
             [&](const Scratch& d) {
                 // Worked out again from the same folder path because setup hands back only the
                 // output path. The two loops must stay the same, or the check looks in another
                 // folder.
                 std::string deep = d.path();
                 while (deep.size() + 201 < 4080) deep += "/" + std::string(200, 'd');
                 deep += "/" + std::string(4080 - deep.size() - 1, 'e');
                 // Shows first that this system takes a file at such a depth, so that a failure
                 // below is the tool's and not the file system's.
                 ASSERT_TRUE(fs::exists(deep + "/r")) << "the test's own redirect failed";
                 EXPECT_EQ(readFile(deep + "/x"), header);
             }},
    };

    const bool root = geteuid() == 0;
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row is left out when the machine lacks what it needs, and the others still run. Each
        // need is tested on its own, so a row with kRoot | kAcl wants both.
        if ((c.asNobody && !quendra_test::unprivilegedRunsHere()) || ((c.needs & kRoot) && !root) ||
            ((c.needs & kAcl) && !haveAcl())) {
            skipped += std::string(" [") + c.name + "]";
            continue;
        }
        // A new folder for each row, so names such as "f" can be used again and no row sees what
        // another left.
        Scratch dir;
        const std::string output = c.setup(dir);
        // Taken after setup and before the run, so whatever is added later comes from the tool.
        std::set<std::string> names = dir.names();
        std::vector<std::string> args = kVc1;
        args.insert(args.end(), {"--output", output});
        // Root writes every file: a permission case runs as uid 65534, or, started by an
        // ordinary user, as that user, whom the same modes refuse.
        RunOptions options = c.asNobody ? quendra_test::unprivileged() : RunOptions();
        // Set for each row: empty for most, and the shared group where membership is the point.
        options.groups = c.groups;
        RunResult run = quendra(args, options);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.message[0] == '\0') {
            EXPECT_EQ(run.err, "");
        } else {
            // Exactly one line is allowed on a failure. It must hold the row's reason and, below,
            // the path in quotes; for the empty name that is just a pair of quotes.
            ASSERT_EQ(quendra_test::splitLines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("\"" + output + "\""), std::string::npos)
                    << "the message names the path";
            EXPECT_EQ(run.out, "") << "nothing printed after a failed --output";
        }
        c.check(dir);
        // Nothing but the file itself is new in the folder.
        std::set<std::string> after = dir.names();
        names.insert(fs::path(output).filename().string());
        // For a link the file that appears may have the target's name: with "dangling" pointing to
        // "sub/made", "made" is allowed as well.
        if (S_ISLNK(modeOf(output))) names.insert(fs::read_symlink(output).filename().string());
        for (const std::string& name : after) {
            // Looks for names that were added, such as a temporary file left beside the output,
            // and not for names that are gone.
            EXPECT_EQ(names.count(name), 1u) << "left behind: " << name;
        }
    }
    if (!skipped.empty()) {
        // Comes after the loop because GTEST_SKIP returns from the test; by now the rows that
        // could run have run, and any failures are recorded.
        GTEST_SKIP() << "cases left out:" << skipped
                     << " (each needs root, uid 65534 reaching the build tree, or ACLs)";
    }
}

// The kernel's rules for links and files in sticky folders anyone may write (/tmp), applied as
// it applies them to a redirect: a link of another user's there is not followed, and another
// user's file there is not written. Each setting is set for the case and put back after.
TEST(OutputTargets, StickyFoldersFollowTheKernelsProtectedRules) {
    if (!quendra_test::kernelSettingsAreOurs()) GTEST_SKIP() << quendra_test::kKernelSettingsSkip;
    if (geteuid() != 0) GTEST_SKIP() << "setting fs.protected_* needs root";
    // The fs.protected_* settings belong to the whole kernel, not to this process, so the lock is
    // taken before the first of them is changed.
    quendra_test::KernelSettingsLock lock;
    const std::string header = expectedHeader();
    Scratch dir;
    fs::create_directory(dir / "tmp");
    // Both parts are needed: the sticky bit (01000) and write for others are what make
    // fs.protected_symlinks apply to a folder.
    chmod((dir / "tmp").c_str(), 01777);
    writeFile(dir / "roots", "root's own", 0644);

    // Another user's link in /tmp to root's file; root's `> link` is refused.
    fs::create_symlink(dir / "roots", dir / "tmp/theirs.rcv");
    // lchown changes the owner of the link itself; chown would follow it and give away root's file
    // instead.
    lchown((dir / "tmp/theirs.rcv").c_str(), kNobody, kNobody);
    // Root's own link there is followed.
    fs::create_symlink(dir / "mine", dir / "tmp/mine.rcv");
    // Another user's file and FIFO there. A reader holds the FIFO open, so that a write to it
    // would not wait.
    writeFile(dir / "tmp/planted", "planted", 0666);
    // The mode 0666 lets anyone write, so when the tool is refused it is the kernel setting that
    // refuses it and not the permission bits.
    chown((dir / "tmp/planted").c_str(), kNobody, kNobody);
    ASSERT_EQ(mkfifo((dir / "tmp/fifo").c_str(), 0666), 0);
    chown((dir / "tmp/fifo").c_str(), kNobody, kNobody);
    // O_NONBLOCK lets the open return at once although no writer exists yet. The descriptor stays
    // open through all the cases, so bytes written by one of them would still be in the pipe at
    // the read below.
    const int fifoReader = open((dir / "tmp/fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifoReader, 0);
    // A sticky folder that only its group may write: links there are followed whoever owns them,
    // and other users' files are written, but at 2 fs.protected_regular refuses them too.
    fs::create_directory(dir / "team");
    // Sticky like the folder above, but closed to others: 01770 instead of 01777. That difference
    // is what the two "team" rows test.
    chmod((dir / "team").c_str(), 01770);
    fs::create_symlink(dir / "followed", dir / "team/link.rcv");
    lchown((dir / "team/link.rcv").c_str(), kNobody, kNobody);
    writeFile(dir / "team/planted", "planted", 0666);
    chown((dir / "team/planted").c_str(), kNobody, kNobody);

    struct Case {
        std::vector<std::pair<const char*, const char*>> settings;
        std::string output;
        const char* refusal;  // the setting the one line names, or nullptr where it is written
        // Empty for the FIFO row, where the contents are not read back: the open reader checks
        // that after the loop.
        std::string file;     // what the run leaves there, and how
        std::string contents;
    };
    // The rows share one folder and run in this order. The first expects "roots" to be untouched,
    // and the third, with the setting off, writes the header through the same link, so it must
    // come later.
    const Case cases[] = {
            {{{"fs/protected_symlinks", "1"}},
             dir / "tmp/theirs.rcv",
             "fs.protected_symlinks",
             dir / "roots",
             "root's own"},
            {{{"fs/protected_symlinks", "1"}}, dir / "tmp/mine.rcv", nullptr, dir / "mine", header},
            // With the setting off, the link is followed.
            {{{"fs/protected_symlinks", "0"}},
             dir / "tmp/theirs.rcv",
             nullptr,
             dir / "roots",
             header},
            {{{"fs/protected_regular", "1"}},
             dir / "tmp/planted",
             "fs.protected_regular",
             dir / "tmp/planted",
             "planted"},
            {{{"fs/protected_symlinks", "1"}},
             dir / "team/link.rcv",
             nullptr,
             dir / "followed",
             header},
            {{{"fs/protected_regular", "2"}},
             dir / "team/planted",
             "fs.protected_regular",
             dir / "team/planted",
             "planted"},
            // A FIFO is fs.protected_fifos' to refuse, whatever fs.protected_regular says.
            {{{"fs/protected_regular", "0"}, {"fs/protected_fifos", "1"}},
             dir / "tmp/fifo",
             "fs.protected_fifos",
             "",
             ""},
    };
    for (const Case& c : cases) {
        std::string shown = c.output;
        for (const auto& [name, value] : c.settings) shown += std::string(" ") + name + "=" + value;
        SCOPED_TRACE(shown);
        // Declared inside the loop, so the row's settings end with the row, before the next one
        // sets its own, and also when the ASSERT below returns early.
        std::vector<std::unique_ptr<quendra_test::SysctlSetting>> settings;
        for (const auto& [name, value] : c.settings) {
            settings.push_back(std::make_unique<quendra_test::SysctlSetting>(name));
            ASSERT_TRUE(settings.back()->set(value));
        }
        std::vector<std::string> args = kVc1;
        args.insert(args.end(), {"--output", c.output});
        RunResult run = quendra(args);
        if (c.refusal != nullptr) {
            EXPECT_EQ(run.status, 2);
            ASSERT_EQ(quendra_test::splitLines(run.err).size(), 1u) << run.err;
            EXPECT_NE(run.err.find(c.refusal), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
        }
        if (!c.file.empty()) {
            EXPECT_EQ(readFile(c.file), c.contents);
        }
    }
    char got[64];
    // With no writer left the read gives 0, and with one still open but silent it gives -1. A
    // positive count can only mean that bytes were put into the FIFO.
    EXPECT_LE(read(fifoReader, got, sizeof(got)), 0) << "the FIFO was written";
    close(fifoReader);
    // Not protected, another user's file there is written as a redirect writes it: in place,
    // when uid 65534 writes root's file, which it cannot give back to root.
    if (quendra_test::unprivilegedRunsHere()) {
        // Lives to the end of this block, so the setting stays off for the run below.
        quendra_test::SysctlSetting regular("fs/protected_regular");
        ASSERT_TRUE(regular.set("0"));
        writeFile(dir / "tmp/roots-shared", "old", 0666);
        const ino_t inode = statOf(dir / "tmp/roots-shared").st_ino;
        std::vector<std::string> args = kVc1;
        args.insert(args.end(), {"--output", dir / "tmp/roots-shared"});
        RunResult run = quendra(args, quendra_test::unprivileged());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(readFile(dir / "tmp/roots-shared"), header);
        // Root made the file, and the tool ran as uid 65534. An owner of 0 together with the same
        // inode shows that the contents changed without the file being replaced.
        EXPECT_EQ(ownerOf(dir / "tmp/roots-shared").first, 0u);
        EXPECT_EQ(statOf(dir / "tmp/roots-shared").st_ino, inode) << "written in place";
    }
}

// A file bind-mounted over another (a container's -v f:f) cannot be renamed over: it is written
// in place, and the file it shows is the one that changes.
TEST(OutputTargets, ABindMountedFileIsWrittenInPlace) {
    Scratch dir;
    writeFile(dir / "source", "old", 0644);
    writeFile(dir / "mounted", "under", 0644);
    // From here on "mounted" shows the source file, while its own text "under" is hidden beneath.
    // Linux refuses a rename onto a mount point, so replacing the file cannot work.
    if (mount((dir / "source").c_str(), (dir / "mounted").c_str(), nullptr, MS_BIND, nullptr) !=
        0) {
        GTEST_SKIP() << "a bind mount is not allowed here: " << strerror(errno);
    }
    std::vector<std::string> args = kVc1;
    args.insert(args.end(), {"--output", dir / "mounted"});
    RunResult run = quendra(args);
    // Unmounted before the checks, so that reading "mounted" shows the file beneath again. It must
    // still say "under", while the source has the header.
    umount((dir / "mounted").c_str());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFile(dir / "source"), expectedHeader());
    EXPECT_EQ(readFile(dir / "mounted"), "under");
}

// A FIFO is a reader's pipe: written in place, never replaced by a file.
TEST(OutputTargets, FifoIsWrittenInPlace) {
    Scratch dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string received;
    // The reader runs in a thread of its own because opening a FIFO for writing waits until
    // someone opens it for reading; the tool and the reader have to meet.
    std::thread reader([&] { received = readFile(fifo); });
    std::vector<std::string> args = kVc1;
    args.insert(args.end(), {"--output", fifo});
    RunResult run = quendra(args);
    // The thread fills the string, so it may be read only after the join.
    reader.join();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(received, expectedHeader());
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
}

// /dev/stdout names the tool's own standard output: the header goes there, and the listing
// after it, as one stream (not a second opening that the listing would overwrite).
TEST(OutputTargets, DevStdoutIsTheToolsOwnStandardOutput) {
    // On Linux these names lead to the same descriptor of the process that opens them: /dev/stdout
    // is a link to /proc/self/fd/1, and /dev/fd a link to its folder.
    for (const char* path : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(path);
        std::vector<std::string> args = kVc1;
        args.insert(args.end(), {"--output", path});
        RunResult run = quendra(args);
        EXPECT_EQ(run.status, 0) << run.err;
        // The first 36 bytes must be the header, and the listing must start right at byte 36. A
        // second opening with its own offset would start at 0 again, and one text would overwrite
        // the other.
        EXPECT_EQ(run.out.substr(0, 36), expectedHeader());
        EXPECT_EQ(run.out.compare(36, 11, "num_frames "), 0) << "the listing follows";
    }
    // /dev/stdout must still be a link: a run as root that replaced its output by a rename would
    // have put a regular file there.
    EXPECT_TRUE(S_ISLNK(modeOf("/dev/stdout")));
}

// Each row gives the tool a standard output that fails in another way and expects status 1 and one
// exact line on stderr. Comparing the whole text, not searching it, means a second report of the
// same failure would be noticed.
TEST(StandardOutput, AFailingStandardOutputIsReportedOnce) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        RunOptions options;
        const char* reason;
    };
    RunOptions full;
    full.stdoutPath = "/dev/full";
    RunOptions closed;
    closed.closeStdout = true;
    RunOptions readerGone;
    readerGone.stdoutPipeClosed = true;
    // Ignored, SIGPIPE no longer ends the process at the write; the write fails with EPIPE
    // instead, which the tool can report.
    readerGone.ignoreSigpipe = true;
    const Case cases[] = {
            {"mime to a full device", {"mime", "WMV3"}, full, "No space left on device"},
            {"vc1 to a full device", kVc1, full, "No space left on device"},
            {"help to a full device", {"--help"}, full, "No space left on device"},
            {"version with standard output closed", {"--version"}, closed, "Bad file descriptor"},
            {"mime to a pipe whose reader is gone, SIGPIPE ignored",
             {"mime", "WMV3"},
             readerGone,
             "Broken pipe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult run = quendra(c.args, c.options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  std::string("quendra: cannot write to standard output: ") + c.reason + "\n");
    }

    // With SIGPIPE as it comes, a reader that is gone ends the tool quietly, as `| head` expects.
    RunOptions defaultPipe;
    // Differs from readerGone in leaving SIGPIPE alone, so the tool is ended by the signal and has
    // no chance to print a message.
    defaultPipe.stdoutPipeClosed = true;
    RunResult run = quendra({"mime", "WMV3"}, defaultPipe);
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_EQ(run.err, "");
}

}  // namespace
