// SPDX-License-Identifier: Apache-2.0
#include <android-base/properties.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <quendra.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/CodecId.h"
#include "support/DivX.h"
#include "support/HostRoot.h"
#include "support/Run.h"
#include "tools/Quendra.h"

namespace fs = std::filesystem;
using quendra_test::CodecId;
using quendra_test::HostRoot;

namespace {

using quendra_test::readFile;
using quendra_test::RunOptions;
using quendra_test::RunResult;
using ToolRun = quendra_test::RunResult;
using quendra_test::quendra;

std::vector<std::string> lines(const std::string& text) {
    return quendra_test::splitLines(text);
}

std::string slurp(const std::string& path) {
    return readFile(path);
}

// Pads to eight upper-case digits, so 85 becomes 0x00000055. The result is ten characters and a
// terminating null, which the 16-byte buffer holds for every 32-bit value.
std::string hex32(uint32_t value) {
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%08X", value);
    return buf;
}

// The size test has to come first: with a tail longer than s the unsigned subtraction would wrap
// round, and compare throws std::out_of_range for a start past the end.
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// All the IDs go to the tool in a single run, and line i of the output is checked against case i.
// The test therefore also holds the tool to one line for each ID, in the order given. The expected
// MIME type comes from calling the library's FourCC2MIME in this process, not from a table kept
// here.
TEST(QuendraTool, MimeGivesTheLibrarysAnswer) {
    struct Case {
        std::string given;
        uint32_t value;
        bool printable;
    };
    // The numeric rows pin down parsing. 0x55 and 85 are the same value in two bases. 157519 is
    // 0x2674F, paired with 0x674F so that a cut to 16 bits would show up as the wrong number.
    // 4294967295 is the largest value 32 bits hold. 0x31637661 must come out as the text code
    // avc1, whose first letter, 0x61, is the lowest byte.
    const Case cases[] = {
            {"WMV3", CodecId("WMV3").value, true},
            {"APE ", CodecId("APE ").value, true},
            {"0x55", 0x55, false},
            {"85", 85, false},
            {"157519", 0x2674F, false},
            {"0x674F", 0x674F, false},
            {"0", 0, false},
            {"4294967295", 0xFFFFFFFF, false},
            {"0x31637661", CodecId("avc1").value, true},
            {"DivX", CodecId("DivX").value, true},
            {"0x7F414141", 0x7F414141, false},  // "AAA" and DEL, which a terminal acts on
            // A long spelling of a small number: the line keeps every column.
            {"0x" + std::string(600, '0') + "55", 0x55, false},
    };
    std::vector<std::string> args = {"mime"};
    for (const Case& c : cases) args.push_back(c.given);
    ToolRun run = quendra(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> out = lines(run.out);
    // This must stop the test rather than just record a failure, because the loop below uses each
    // index of out to index cases as well.
    ASSERT_EQ(out.size(), std::size(cases));
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(cases[i].given);
        // Finding the text at position 0 means the line starts with the ID as it was typed. An ID
        // with a space in it is expected in quotes, so "APE " keeps its trailing space visible.
        // For the padded row the whole 604-character spelling has to be there.
        EXPECT_EQ(out[i].find(cases[i].given.find(' ') != std::string::npos
                                      ? "\"" + cases[i].given + "\""
                                      : cases[i].given),
                  0u)
                << out[i];
        EXPECT_NE(out[i].find(hex32(cases[i].value)), std::string::npos) << out[i];
        // The two leading spaces are part of the match, so the MIME type must be a whole last
        // column. Without them, a longer word that merely ends in the right type would pass.
        EXPECT_TRUE(endsWith(out[i], std::string("  ") + android::FourCC2MIME(cases[i].value)))
                << out[i];
        // A lone dash takes the place of the text form when the code has none to show, so its
        // absence must agree with the printable flag in both directions.
        EXPECT_EQ(out[i].find(" - ") == std::string::npos, cases[i].printable) << out[i];
    }
}

// divx describes the inputs as the library reads them, and the description holds the library
// to its answer: for every property value and marker state, the verdict that follows from what
// divx says the inputs are is the library's own, so the tool's copy of the marker path and the
// default value cannot drift from the library's.
TEST(QuendraTool, DivxDescribesTheInputsTheLibraryDecidesBy) {
    // The tool and the library get the same inputs by different routes. The tool is a separate
    // process and takes them from --property and --root, while the library runs in this process
    // and reads the property set with SetProperty. Both look at the one marker file, which is set
    // before either is asked.
    HostRoot root;
    const std::string marker = root.path() + quendra_test::kMarkerPath;
    for (bool present : {true, false}) {
        root.setFile(quendra_test::kMarkerInRoot, present);
        for (std::string property :
             {"True", "true!", "FALSE", "False and more", "", "maybe", " True", "Tru", "NotSet"}) {
            SCOPED_TRACE("property \"" + property + "\" marker " +
                         (present ? "present" : "absent"));
            ToolRun run = quendra({"divx", "DIVX", "dx50", "div3", "XVID", "--property", property,
                                   "--root", root.path()});
            ASSERT_EQ(run.status, 0) << run.err;
            std::vector<std::string> out = lines(run.out);
            // There must be one line for each of the four IDs, in argument order, since the loop
            // below pairs out[i] with ids[i].
            ASSERT_EQ(out.size(), 4u);

            // The same question put to the library here, with the same inputs.
            ASSERT_TRUE(android::base::SetProperty(quendra_test::kDisableDivxProperty, property));
            const CodecId ids[] = {"DIVX", "dx50", "div3", "XVID"};
            for (size_t i = 0; i < 4; ++i) {
                SCOPED_TRACE(out[i]);
                const bool library = android::isDivXSupported(ids[i].value);
                // A line with no verdict at all would also count as supported here. The next check
                // closes that gap: " supported " occurs inside " not supported " too, so it is
                // found whichever verdict is printed and missing only when there is none.
                const bool shown = out[i].find(" not supported ") == std::string::npos;
                EXPECT_NE(out[i].find(" supported "), std::string::npos);
                EXPECT_EQ(shown, library);

                // The inputs decide the six DivX codes only, and are shown for those only.
                if (!quendra_test::isDivXCode(ids[i].value)) {
                    // For a code outside the DivX set the library must say yes under every
                    // property value and marker state in the loops, and the line must say why
                    // instead of listing the inputs.
                    EXPECT_TRUE(library);
                    EXPECT_NE(out[i].find("  not a DivX code: the property and marker do not "
                                          "decide it"),
                              std::string::npos);
                    continue;
                }
                // What divx says the inputs are, read back from its line.
                const std::string read = property.empty() ? "NotSet" : property;
                // An empty property is expected to be shown as NotSet. For "" the line must
                // contain property "NotSet", and the model below is given NotSet as well, although
                // SetProperty was handed the empty string.
                const std::string propertyColumn = "property \"" + read + "\", marker ";
                const size_t at = out[i].find(propertyColumn);
                ASSERT_NE(at, std::string::npos);
                const std::string markerColumn = out[i].substr(at + propertyColumn.size());
                // rfind with position 0 can match only at the start, so this is a prefix test. It
                // matters because "not readable at" contains "readable at", and a plain find would
                // take both states for readable.
                const bool readable = markerColumn.rfind("readable at " + marker, 0) == 0;
                EXPECT_TRUE(readable ||
                            markerColumn.rfind("not readable at " + marker + " (", 0) == 0);
                EXPECT_EQ(readable, present);
                // The model gets the property and marker state that were matched in the tool's own
                // line. A wrong description therefore fails here even when the tool's verdict
                // happens to be right.
                EXPECT_EQ(quendra_test::modelDivXVerdict(ids[i].value, read, readable), library)
                        << "the inputs divx describes are not the ones the library decided by";
            }
        }
    }
}

// The expected values are built in this process with the library's dec_slm and enc_slm_bs, then
// compared with the printed fields, the printed header and the bytes in the file.
TEST(QuendraTool, Vc1PrintsTheRecordAndHeaderAndWritesTheFile) {
    HostRoot scratch;
    struct Case {
        std::string structC;
        uint32_t bits;
        int width, height;
        std::vector<std::string> extra;
        int32_t numFrames;
    };
    // The spellings cover bare digits, a 0x prefix and lower case. The first row passes no
    // --num-frames and so pins the default, 0xFFFFFF. The last row takes the extremes: all bits
    // set, a width of 0, and 2147483647, the largest signed 32-bit height.
    const Case cases[] = {
            {"4FF91A11", 0x4FF91A11, 640, 480, {}, 0xFFFFFF},
            {"0x05138987", 0x05138987, 352, 288, {"--num-frames", "300"}, 300},
            {"ffffffff", 0xFFFFFFFF, 0, 2147483647, {"--num-frames", "0xFFFFFF"}, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.structC);
        // Every case writes to the same name, so from the second one on the tool must replace a
        // file that already exists.
        std::string file = scratch.path() + "/out.rcv";
        std::vector<std::string> args = {"vc1",
                                         "--struct-c",
                                         c.structC,
                                         "--width",
                                         std::to_string(c.width),
                                         "--height",
                                         std::to_string(c.height),
                                         "--output=" + file};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ToolRun run = quendra(args);
        ASSERT_EQ(run.status, 0) << run.err;

        // The most significant byte goes first, so 0x4FF91A11 becomes 4F F9 1A 11, the order in
        // which the digits are typed.
        unsigned char data[4] = {
                static_cast<unsigned char>(c.bits >> 24), static_cast<unsigned char>(c.bits >> 16),
                static_cast<unsigned char>(c.bits >> 8), static_cast<unsigned char>(c.bits)};
        android::VC1_SL_META meta;
        android::dec_slm(&meta, data, c.width, c.height);
        // Set after dec_slm so that this count is the one that stands, and before enc_slm_bs so
        // that it reaches the header bytes.
        meta.num_frames = c.numFrames;
        unsigned char header[36];
        android::enc_slm_bs(header, &meta);

        // The label is padded to 16 columns and each byte brings its own leading space, so the
        // first byte starts in the same column as the field values, which follow labels padded to
        // 17.
        std::string expectedHeader = "header          ";
        for (unsigned char b : header) {
            char buf[4];
            snprintf(buf, sizeof(buf), " %02X", b);
            expectedHeader += buf;
        }
        std::vector<std::string> out = lines(run.out);
        // There are 22 field lines, at indexes 0 to 21, and then the header line at 22. The fixed
        // indexes below depend on this count.
        ASSERT_EQ(out.size(), 23u);
        EXPECT_EQ(out[0],
                  "num_frames       " + std::to_string(static_cast<uint32_t>(meta.num_frames)));
        EXPECT_EQ(out[1], "vert_size        " + std::to_string(meta.vert_size));
        EXPECT_EQ(out[2], "horiz_size       " + std::to_string(meta.horiz_size));
        EXPECT_EQ(out[3], "profile          " + std::to_string(meta.profile));
        EXPECT_EQ(out[21], "reserved6        " + std::to_string(meta.reserved6));
        EXPECT_EQ(out[22], expectedHeader);
        // The explicit length makes this a comparison of exactly 36 bytes. A string built from the
        // pointer alone would stop at the first zero byte.
        EXPECT_EQ(slurp(file), std::string(reinterpret_cast<char*>(header), sizeof(header)));
    }
}

// The parts are looked for anywhere in the output, so their order and the text between them are
// left free.
TEST(QuendraTool, NoArgumentsRunsTheSample) {
    ToolRun run = quendra({});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* part : {"$ quendra mime", "$ quendra divx", "$ quendra vc1", "video/avc",
                             "header           FF FF FF C5"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part;
    }
}

// The column says what the library tests, an open for reading: a marker that exists but cannot
// be read is "not readable", and the library refuses DivX for it. Root reads every file, so the
// case runs as an unprivileged user.
TEST(QuendraTool, DivxShowsAnUnreadableMarkerAsTheLibrarySeesIt) {
    if (!quendra_test::unprivilegedRunsHere()) GTEST_SKIP() << quendra_test::kNoUnprivilegedRun;
    HostRoot root;
    root.setFile(quendra_test::kMarkerInRoot, true);
    const std::string marker = root.path() + quendra_test::kMarkerPath;
    // The unprivileged user needs search permission on each directory down to the marker.
    // Otherwise the open would fail at a directory, also with "Permission denied", and the test
    // would pass without ever reaching the marker's own mode.
    for (const std::string& dir :
         {root.path(), root.path() + "/system", root.path() + "/system/lib"}) {
        chmod(dir.c_str(), 0755);
    }
    chmod(marker.c_str(), 0000);
    // The property value has to be one that leaves the decision to the marker. With a value that
    // settled the matter alone, the verdict would say nothing about how the marker was read.
    ToolRun run = quendra({"divx", "DIVX", "--property", "maybe", "--root", root.path()},
                          quendra_test::unprivileged());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("not supported"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("marker not readable at " + marker + " (Permission denied)"),
              std::string::npos)
            << run.out;
}

TEST(QuendraTool, HelpWinsWhereverItIsAsked) {
    struct Case {
        std::vector<std::string> args;
        std::string usage;  // the usage line shown
    };
    // Several rows hold mistakes that would otherwise be refused, such as --bogus or a width of
    // "wide". Help must still win over them, with status 0 and nothing on stderr, whether it comes
    // before or after the mistake.
    const Case cases[] = {
            {{"--help"}, "Usage: quendra [OPTIONS] [SUBCOMMAND]"},
            {{"-h"}, "Usage: quendra [OPTIONS] [SUBCOMMAND]"},
            {{"help"}, "Usage: quendra [OPTIONS] [SUBCOMMAND]"},
            {{"--help=1"}, "Usage: quendra [OPTIONS] [SUBCOMMAND]"},
            {{"mime", "--help"}, "Usage: quendra mime"},
            {{"mime", "-h"}, "Usage: quendra mime"},
            {{"help", "vc1"}, "Usage: quendra vc1"},
            {{"--help", "mime"}, "Usage: quendra mime"},
            {{"divx", "-h"}, "Usage: quendra divx"},
            {{"vc1", "--help", "--bogus"}, "Usage: quendra vc1"},
            {{"vc1", "--width", "wide", "--help"}, "Usage: quendra vc1"},
            // Not a file named --help: the word after --output is an option.
            {{"vc1", "--struct-c", "4FF91A11", "--width", "1", "--height", "1", "--output",
              "--help"},
             "Usage: quendra vc1"},
            {{"vc1", "--struct-c", "4FF91A11", "--width", "1", "--height", "1", "--output", "-h"},
             "Usage: quendra vc1"},
            {{"probe", "--help"}, "Usage: quendra probe"},
            {{"rcv", "--help"}, "Usage: quendra rcv"},
    };
    // What an earlier run that failed here may have left.
    fs::remove("--help");
    fs::remove("-h");
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        ToolRun run = quendra(c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // The leading newline means that the usage text must begin a line, and that some other
        // line comes before it.
        EXPECT_NE(run.out.find("\n" + c.usage), std::string::npos) << run.out;
    }
    // These are relative names, looked up in the test's working directory, which is why leftovers
    // had to be removed before the loop.
    EXPECT_FALSE(fs::exists("--help")) << "an option word was taken as a file name";
    EXPECT_FALSE(fs::exists("-h")) << "an option word was taken as a file name";

    ToolRun run = quendra({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "quendra " QUENDRA_VERSION "\n");
}

// One case for each way a command refuses its input: the parsers' own cases are held directly
// (ToolUnitsTest.cpp).
TEST(QuendraTool, BadInputIsOneLineAndStatus2) {
    // The scratch tree sets up three ways for an output path to fail: a parent directory that does
    // not exist, a parent that is a plain file, and a target that is itself a directory.
    HostRoot scratch;
    fs::create_directories(scratch.path() + "/taken.rcv");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before any run begins.
    std::ofstream(scratch.path() + "/plain") << "x";
    const std::string missingDir = scratch.path() + "/no/such/dir/out.rcv";
    const std::string underFile = scratch.path() + "/plain/out.rcv";
    const std::string isDir = scratch.path() + "/taken.rcv";

    struct Case {
        std::vector<std::string> args;
        std::string named;  // what the message must name
    };
    const std::vector<std::string> vc1 = {"vc1", "--width", "640", "--height", "480"};
    // Width and height are already in the base arguments, so rows add only what they test. Adding
    // --width again makes a repeated option, which must be refused.
    auto withVc1 = [&](std::vector<std::string> more) {
        std::vector<std::string> args = vc1;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // Many rows sit just past a limit: 4294967296 is 2^32, 0x1000000 is one more than the largest
    // frame count, 4FF91A1 is a digit short, and a property of 92 characters must be answered with
    // the limit, 91. The row with WMV3 puts a good ID before the bad one, so printing results
    // before all IDs are checked would fail the empty-stdout test.
    const Case cases[] = {
            {{"mime", "ABCDE"}, "\"ABCDE\""},
            {{"mime", "WMV3", "4294967296"}, "\"4294967296\""},
            {{"mime"}, "ID is required"},
            {{"divx", "DIVXX"}, "\"DIVXX\""},
            {{"divx", "DIVX", "--proprety", "True"}, "\"--proprety\" (did you mean --property?)"},
            {{"prob", "x"}, "did you mean probe?"},
            // Three edits from rcv, more than a third of the word: no guess.
            {{"rcvxyz"}, "or help) (see quendra --help)"},
            {{"vc1", "--strcut-c", "4FF91A11"}, "did you mean --struct-c?"},
            {{"divx", "DIVX", "--property"}, "--property"},
            {{"frobnicate"}, "\"frobnicate\""},
            {withVc1({"--struct-c", "4FF91A1"}), "\"4FF91A1\""},
            {{"vc1", "--struct-c", "4FF91A11", "--width", "wide", "--height", "480"}, "\"wide\""},
            // The header's size fields are signed: 2^31 - 1 is the most they hold.
            {{"vc1", "--struct-c", "4FF91A11", "--width", "2147483648", "--height", "480"},
             "\"2147483648\""},
            {withVc1({"--struct-c", "4FF91A11", "--num-frames", "lots"}), "\"lots\""},
            {{"vc1", "--struct-c", "4FF91A11", "--width", "640"}, "--height"},
            {withVc1({"--struct-c", "4FF91A11", "--colour", "red"}), "\"--colour\""},
            {withVc1({"--struct-c", "4FF91A11", "--output", missingDir}), missingDir},
            {withVc1({"--struct-c", "4FF91A11", "--output", underFile}), underFile},
            {withVc1({"--struct-c", "4FF91A11", "--output", isDir}), isDir},
            {{"mime", "--foo"}, "--foo"},
            // After --, a help word is an argument.
            {{"mime", "--bogus", "--", "--help"}, "\"--bogus\""},
            {withVc1({"--struct-c", "4FF91A11", "--width", "2"}), "--width"},
            {withVc1({"--struct-c", "4FF91A11", "--num-frames", "0x1000000"}), "\"0x1000000\""},
            {{"divx", "DIVX", "--property", std::string(92, 'x')}, "91"},
            {{"divx", "DIVX", "--root", "--property", "True"}, "\"--property\""},
            {{"help", "frobnicate"}, "\"frobnicate\""},
    };
    // Collects every path below the scratch directory, whatever its name, so a temporary file left
    // beside the target is noticed as well as the target itself. Only names are compared, not
    // contents.
    auto entries = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(scratch.path())) {
            names.insert(e.path().string());
        }
        return names;
    };
    // The snapshot has to be taken after the setup above and before the first run, or the
    // comparison at the end would count the test's own files as changes.
    const std::set<std::string> before = entries();
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += "[" + a + "]";
        SCOPED_TRACE(shown);
        ToolRun run = quendra(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "") << "partial output";
        std::vector<std::string> err = lines(run.err);
        // Stops here on any other count, since err[0] is read next and would not exist if the tool
        // had printed nothing.
        ASSERT_EQ(err.size(), 1u) << run.err;
        EXPECT_EQ(err[0].rfind("quendra: ", 0), 0u) << err[0];
        EXPECT_NE(err[0].find(c.named), std::string::npos) << err[0];
    }
    EXPECT_EQ(entries(), before) << "a failed --output left a file behind";
}

}  // namespace
