// SPDX-License-Identifier: Apache-2.0
// The manual page and the bash completion, held to the tool's own help: every command and every
// option the built tool has must be documented under its command and offered by the completion,
// and nothing either lists may be missing from the tool. The README and the pages it links to
// are held to the tree: every link leads somewhere, and the test command is CI's.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/DivX.h"
#include "support/HostRoot.h"
#include "support/Run.h"
#include "tools/Quendra.h"

namespace fs = std::filesystem;
using quendra_test::HostRoot;
using quendra_test::quendra;
using quendra_test::readFile;
using quendra_test::RunOptions;
using quendra_test::runProgram;
using quendra_test::RunResult;
using quendra_test::splitLines;
using Words = std::set<std::string>;

namespace {

// The lines of |help| under the heading |section| ("Options:"), up to the next blank line.
std::vector<std::string> helpSection(const std::string& help, const std::string& section) {
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string& line : splitLines(help)) {
        if (line == section) {
            inside = true;
        } else if (inside && line.empty()) {
            break;
        } else if (inside) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The commands and each command's long options, as the built tool's help lists them.
struct ToolHelp {
    std::vector<std::string> commands;
    Words rootOptions;
    std::map<std::string, Words> options;
    std::map<std::string, Words> shortOptions;  // "-j" of "-j,--jobs"
    // Commands that this build leaves out (the media commands without FFmpeg): they stay on the
    // command line, with no options of their own to check the documentation against.
    Words notBuilt;
};

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The long option names in |text| ("--num-frames"), where each stands as a word of its own.
Words longOptionsIn(const std::string& text) {
    Words names;
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        if (text.compare(i, 2, "--") != 0 || (i > 0 && isNameChar(text[i - 1])) ||
            text[i + 2] < 'a' || text[i + 2] > 'z') {
            continue;
        }
        size_t end = i + 2;
        while (end < text.size() && isNameChar(text[end])) ++end;
        names.insert(text.substr(i, end - i));
        i = end;
    }
    return names;
}

// The word after two blanks that starts |line| ("  rcv   A WMV3 track..." gives "rcv"), or "".
std::string leadingWord(const std::string& line) {
    if (line.compare(0, 2, "  ") != 0 || line.size() < 3 || line[2] == ' ') return "";
    return line.substr(2, line.find(' ', 2) - 2);
}

// The long names on option lines ("  -h,--help   ..."); continuation lines start with more blanks.
Words longOptions(const std::vector<std::string>& lines) {
    Words names;
    for (const std::string& line : lines) {
        const std::string first = leadingWord(line);
        if (first.empty() || first[0] != '-') continue;
        const Words found = longOptionsIn(first);
        names.insert(found.begin(), found.end());
    }
    return names;
}

// The short names on the same lines: "-j" of "  -j,--jobs N   ...".
Words shortOptions(const std::vector<std::string>& lines) {
    Words names;
    for (const std::string& line : lines) {
        const std::string first = leadingWord(line);
        if (first.size() >= 3 && first[0] == '-' && first[1] != '-' && first[2] == ',') {
            names.insert(first.substr(0, 2));
        }
    }
    return names;
}

// The short options in |text| ("-j"), each a word of its own: a dash and one letter, between
// characters that are not part of a name.
Words shortOptionsIn(const std::string& text) {
    Words names;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        const bool letter = (text[i + 1] >= 'a' && text[i + 1] <= 'z') ||
                            (text[i + 1] >= 'A' && text[i + 1] <= 'Z');
        if (text[i] != '-' || !letter ||
            (i > 0 && (isNameChar(text[i - 1]) || text[i - 1] == '-')) ||
            (i + 2 < text.size() && isNameChar(text[i + 2]))) {
            continue;
        }
        names.insert(text.substr(i, 2));
    }
    return names;
}

const ToolHelp& toolHelp() {
    static const ToolHelp help = [] {
        ToolHelp h;
        const RunResult root = quendra({"--help"});
        EXPECT_EQ(root.status, 0);
        // A description wrapped onto lines of its own goes with the command above it.
        for (const std::string& line : helpSection(root.out, "Subcommands:")) {
            const std::string command = leadingWord(line);
            if (!command.empty()) h.commands.push_back(command);
            if (h.commands.empty()) continue;
            if (line.find("(not built in)") != std::string::npos) {
                h.notBuilt.insert(h.commands.back());
            }
        }
        h.rootOptions = longOptions(helpSection(root.out, "Options:"));
        for (const std::string& command : h.commands) {
            const RunResult own = quendra({command, "--help"});
            EXPECT_EQ(own.status, 0) << command;
            h.options[command] = longOptions(helpSection(own.out, "Options:"));
            h.shortOptions[command] = shortOptions(helpSection(own.out, "Options:"));
        }
        return h;
    }();
    return help;
}

TEST(Documentation, TheHelpListsWhatThisTestReads) {
    const ToolHelp& help = toolHelp();
    // The parse itself: without these, every other check here would pass on nothing.
    EXPECT_GE(help.commands.size(), 4u);
    EXPECT_EQ(help.rootOptions, (Words{"--help", "--version"}));
    EXPECT_EQ(help.options.at("vc1").count("--struct-c"), 1u);
    EXPECT_EQ(help.options.at("vc1").count("--from"), 1u);
    EXPECT_EQ(help.shortOptions.at("vc1").count("-h"), 1u);
    EXPECT_EQ(help.shortOptions.at("vc1").count("-o"), 1u);
}

// The manual page as a terminal shows it, split into its sections and each command's subsection.
struct Manual {
    std::map<std::string, std::string> sections;
    std::map<std::string, std::string> commands;  // the COMMANDS section's subsections
};

Manual parseManual(const std::string& rendered) {
    Manual manual;
    std::string section, subsection;
    for (const std::string& line : splitLines(rendered)) {
        if (!line.empty() && line[0] != ' ') {
            section = line;
            subsection.clear();
        } else if (line.size() > 3 && line.compare(0, 3, "   ") == 0 && line[3] != ' ') {
            subsection = line.substr(3);
        } else {
            manual.sections[section] += line + "\n";
            if (section == "COMMANDS" && !subsection.empty()) {
                manual.commands[subsection] += line + "\n";
            }
        }
    }
    return manual;
}

TEST(Documentation, TheManualPageCoversEveryCommandAndOption) {
    const ToolHelp& help = toolHelp();
    const RunResult rendered =
            runProgram({QUENDRA_GROFF, "-mandoc", "-Tascii", "-P-cbou", "-ww", QUENDRA_MANUAL});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(rendered.err, "") << "groff warns about the page";
    Manual manual = parseManual(rendered.out);

    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "COMMANDS", "OUTPUT FILES", "EXIT STATUS"}) {
        EXPECT_EQ(manual.sections.count(section), 1u) << "no section " << section;
    }
    // Each status heads an entry of its own: "     1       Writing an output file ...".
    Words statuses;
    for (const std::string& line : splitLines(manual.sections["EXIT STATUS"])) {
        const size_t at = line.find_first_not_of(' ');
        if (at != std::string::npos && line.compare(at + 1, 2, "  ") == 0) {
            statuses.insert(line.substr(at, 1));
        }
    }
    EXPECT_EQ(statuses, (Words{"0", "1", "2", "3", "4"}));

    Words documented;
    for (const auto& [name, text] : manual.commands) documented.insert(name);
    EXPECT_EQ(documented, Words(help.commands.begin(), help.commands.end()));

    // groff 1.23 spreads a filled synopsis line to the margin; 1.22 leaves single blanks.
    std::string synopsis;
    for (char c : manual.sections["SYNOPSIS"]) {
        if (c != ' ' || synopsis.empty() || synopsis.back() != ' ') synopsis += c;
    }
    for (const std::string& command : help.commands) {
        SCOPED_TRACE(command);
        EXPECT_NE(synopsis.find("quendra " + command), std::string::npos);
        if (help.notBuilt.count(command) != 0) continue;
        // --help is described once for every command.
        Words wanted = help.options.at(command);
        wanted.erase("--help");
        EXPECT_EQ(longOptionsIn(manual.commands[command]), wanted);
        // Every short name too, as the page's list of options gives it ("-j, --jobs N").
        const Words shown = shortOptionsIn(manual.commands[command]);
        for (const std::string& name : help.shortOptions.at(command)) {
            if (name == "-h") continue;  // described once for every command
            EXPECT_EQ(shown.count(name), 1u) << name;
        }
    }
}

// |text| with each run of blanks and line breaks as one blank, as a wrapped paragraph reads.
std::string joined(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

// The words the text says a property value must start with, in order: "True" of 'starts with
// "True"'.
std::vector<std::string> startWords(const std::string& text) {
    std::vector<std::string> words;
    const std::string lead = "starts with \"";
    for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at + 1)) {
        const size_t begin = at + lead.size();
        words.push_back(text.substr(begin, text.find('"', begin) - begin));
    }
    return words;
}

// The DivX rule as divx's help and the manual state it is the library's: the word the help says
// refuses DivX refuses it, in another letter case and with more after it, whether the marker is
// there or not; the word it says allows DivX allows it; the word after a blank decides nothing.
TEST(Documentation, TheDivxRuleTheHelpGivesIsTheLibrarys) {
    const RunResult help = quendra({"divx", "--help"});
    ASSERT_EQ(help.status, 0);
    const std::vector<std::string> words = startWords(joined(help.out));
    ASSERT_EQ(words.size(), 2u) << "the word that refuses DivX, then the one that allows it: "
                                << help.out;
    EXPECT_NE(joined(help.out).find(quendra_test::kMarkerPath), std::string::npos);
    const std::string& refuses = words[0];
    const std::string& allows = words[1];

    const RunResult rendered =
            runProgram({QUENDRA_GROFF, "-mandoc", "-Tascii", "-P-cbou", "-ww", QUENDRA_MANUAL});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_EQ(startWords(joined(parseManual(rendered.out).commands["divx"])), words)
            << "the manual states the rule the help does";

    auto other = [](std::string word, bool upper) {
        for (char& c : word) c = static_cast<char>(upper ? toupper(c) : tolower(c));
        return word;
    };
    HostRoot root;
    for (bool marker : {true, false}) {
        root.setFile(quendra_test::kMarkerInRoot, marker);
        struct Case {
            std::string property;
            bool supported;
        };
        const Case cases[] = {
                {other(refuses, true) + "x", false},
                {other(refuses, false), false},
                {other(allows, true), true},
                {other(allows, false) + " and more", true},
                {" " + refuses, marker},
                {"", marker},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE("property \"" + c.property + "\", marker " + (marker ? "there" : "not"));
            const RunResult run =
                    quendra({"divx", "DIVX", "--property", c.property, "--root", root.path()});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out.find("not supported") == std::string::npos, c.supported) << run.out;
        }
    }
}

// probe's help names, from the tool's own table, the containers whose identifiers the library is
// asked about; the manual names each of them too.
TEST(Documentation, TheManualNamesTheContainersProbeAsksTheLibraryAbout) {
    if (toolHelp().notBuilt.count("probe") != 0) GTEST_SKIP() << "probe is not built in";
    const std::string help = joined(quendra({"probe", "--help"}).out);
    const std::string lead = "which these containers store: ";
    const size_t at = help.find(lead);
    ASSERT_NE(at, std::string::npos) << help;
    const size_t begin = at + lead.size();
    std::string list = help.substr(begin, help.find(". ", begin) - begin);
    std::vector<std::string> names;
    for (size_t from = 0; from < list.size();) {
        size_t end = std::min(list.find(", ", from), list.find(" and ", from));
        if (end == std::string::npos) end = list.size();
        names.push_back(list.substr(from, end - from));
        from = end == list.size() ? end : end + (list.compare(end, 2, ", ") == 0 ? 2 : 5);
    }
    EXPECT_GE(names.size(), 5u) << list;
    for (const char* name : {"AVI", "ASF", "Matroska", "WAV"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    const RunResult rendered =
            runProgram({QUENDRA_GROFF, "-mandoc", "-Tascii", "-P-cbou", "-ww", QUENDRA_MANUAL});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const std::string probe = joined(parseManual(rendered.out).commands["probe"]);
    for (const std::string& name : names) {
        EXPECT_NE(probe.find(name), std::string::npos) << name << " is not in the manual";
    }
}

// The page as man shows it, through man-db's own choice of macros: headed by the tool's name and
// never by "BSD" (groff 1.22's mdoc heads a page "BSD General Commands Manual" unless told
// otherwise; 1.23 heads it "General Commands Manual"), its version at the foot, with nothing
// under --warnings, and a NAME line that lexgrog, which builds the whatis database, reads as the
// tool's.
TEST(Documentation, ManShowsThePageAsTheToolsAtItsVersion) {
#if !defined(QUENDRA_MAN)
    GTEST_SKIP() << "man-db is not installed";
#else
    const RunResult shown = runProgram({QUENDRA_MAN, "--warnings", "-l", QUENDRA_MANUAL});
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.err, "") << "man warns about the page";
    std::vector<std::string> lines;
    for (const std::string& line : splitLines(shown.out)) {
        if (!line.empty()) lines.push_back(line);
    }
    ASSERT_GE(lines.size(), 2u);
    const std::string version = "quendra " QUENDRA_VERSION;
    const std::string& header = lines.front();
    EXPECT_EQ(header.rfind("QUENDRA(1) ", 0), 0u) << header;
    EXPECT_EQ(header.find("BSD"), std::string::npos) << header;
    EXPECT_EQ(lines.back().rfind(version + " ", 0), 0u) << lines.back();

    const RunResult whatis = runProgram({QUENDRA_LEXGROG, QUENDRA_MANUAL});
    EXPECT_EQ(whatis.status, 0) << whatis.out << whatis.err;
    EXPECT_EQ(whatis.err, "");
    const std::string entry = std::string(QUENDRA_MANUAL) + ": \"quendra - ";
    EXPECT_EQ(whatis.out.rfind(entry, 0), 0u) << whatis.out;
    EXPECT_GT(whatis.out.size(), entry.size() + 2);
#endif
}

// Every help fits a terminal of 80 columns and stands alone: an installed tool has no README to
// send its user to.
TEST(Documentation, EveryHelpFitsEightyColumnsAndStandsAlone) {
    const ToolHelp& help = toolHelp();
    std::vector<std::vector<std::string>> asked = {{"--help"}, {"help"}};
    for (const std::string& command : help.commands) asked.push_back({command, "--help"});
    for (const std::vector<std::string>& args : asked) {
        SCOPED_TRACE(args.front());
        const RunResult run = quendra(args);
        ASSERT_EQ(run.status, 0);
        for (const std::string& line : splitLines(run.out)) {
            EXPECT_LE(line.size(), 80u) << line;
            EXPECT_EQ(line.find("README"), std::string::npos) << line;
        }
    }
}

// The Markdown pages of the tree: the README, the guide in docs/ and the benchmarks' figures.
std::vector<fs::path> markdownPages() {
    const fs::path top = QUENDRA_SOURCE_DIR;
    std::vector<fs::path> pages = {top / "README.md", top / "bench/README.md"};
    for (const fs::directory_entry& entry : fs::directory_iterator(top / "docs")) {
        if (entry.path().extension() == ".md") pages.push_back(entry.path());
    }
    return pages;
}

// A page's lines outside fenced code blocks, where a link or a heading is what it looks like.
std::vector<std::string> proseLines(const fs::path& page) {
    std::vector<std::string> prose;
    bool fenced = false;
    for (const std::string& line : splitLines(readFile(page))) {
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
        } else if (!fenced) {
            prose.push_back(line);
        }
    }
    return prose;
}

// The anchor a heading gets where Markdown is rendered on a forge: lower case, blanks as
// hyphens, punctuation but hyphens and underscores dropped ("The tool's layers" gives
// "the-tools-layers").
std::string headingAnchor(const std::string& heading) {
    std::string anchor;
    for (unsigned char c : heading) {
        if (c == ' ') {
            anchor += '-';
        } else if (std::isalnum(c) != 0 || c == '-' || c == '_' || c >= 0x80) {
            anchor += static_cast<char>(std::tolower(c));
        }
    }
    return anchor;
}

Words headingAnchors(const fs::path& page) {
    Words anchors;
    for (const std::string& line : proseLines(page)) {
        const size_t hashes = line.find_first_not_of('#');
        if (hashes == 0 || hashes == std::string::npos || line[hashes] != ' ') continue;
        anchors.insert(headingAnchor(line.substr(hashes + 1)));
    }
    return anchors;
}

// The pages were one README, and their sections move from page to page: a link that names a
// file or a heading no page has any more is a reader sent nowhere.
TEST(Documentation, EveryLinkInTheReadmeAndItsPagesLeadsToAFileAndHeading) {
    size_t links = 0;
    for (const fs::path& page : markdownPages()) {
        SCOPED_TRACE(page.string());
        for (const std::string& line : proseLines(page)) {
            for (size_t at = line.find("]("); at != std::string::npos;
                 at = line.find("](", at + 2)) {
                const size_t end = line.find(')', at);
                ASSERT_NE(end, std::string::npos) << line;
                const std::string target = line.substr(at + 2, end - at - 2);
                if (target.find("://") != std::string::npos) continue;
                ++links;
                const size_t hash = target.find('#');
                const fs::path file =
                        hash == 0 ? page : page.parent_path() / target.substr(0, hash);
                EXPECT_TRUE(fs::exists(file)) << target;
                if (hash != std::string::npos && fs::exists(file)) {
                    EXPECT_EQ(headingAnchors(file).count(target.substr(hash + 1)), 1u) << target;
                }
            }
        }
    }
    EXPECT_GE(links, 10u) << "the README links to its pages";
}

// CI runs the README's test command: the quick start's second command is the one .ci/run
// runs, so that a reader runs what CI runs.
TEST(Documentation, TheReadmesQuickStartRunsWhatCiRuns) {
    std::vector<std::string> quickStart;
    bool inside = false, fenced = false;
    for (const std::string& line :
         splitLines(readFile(fs::path(QUENDRA_SOURCE_DIR) / "README.md"))) {
        if (line.rfind("## ", 0) == 0) inside = line == "## Quick start";
        if (!inside) continue;
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
        } else if (fenced) {
            const std::string command = line.substr(0, line.find('#'));
            quickStart.push_back(command.substr(0, command.find_last_not_of(' ') + 1));
        }
    }
    ASSERT_EQ(quickStart.size(), 2u) << "the quick start is two commands";
    EXPECT_EQ(quickStart[0].rfind("scripts/run-sample", 0), 0u) << quickStart[0];
    EXPECT_EQ(quickStart[1].rfind("scripts/run-tests", 0), 0u) << quickStart[1];

    bool run = false;
    for (const std::string& line : splitLines(readFile(fs::path(QUENDRA_SOURCE_DIR) / ".ci/run"))) {
        if (line.rfind('#', 0) != 0 && line.find(quickStart[1]) != std::string::npos) run = true;
    }
    EXPECT_TRUE(run) << ".ci/run does not run " << quickStart[1];
}

// A folder with a `quendra` that runs the built tool, for the PATH of a shell whose completion
// asks the tool (`quendra probe --format help`).
const std::string& toolOnPath() {
    static HostRoot* folder = [] {
        auto* made = new HostRoot();
        const std::string script = made->path() + "/quendra";
        std::ofstream(script) << "#!/bin/sh\nexec " << QUENDRA_TOOL_EMULATOR << " " << QUENDRA_TOOL
                              << " \"$@\"\n";
        chmod(script.c_str(), 0755);
        return made;
    }();
    return folder->path();
}

// What the completion offers for the words after `quendra`, the last one being completed, in
// |directory|.
Words complete(const std::vector<std::string>& words, const std::string& directory = "") {
    // The completion function is the one `complete` registers for quendra.
    std::vector<std::string> argv = {QUENDRA_BASH, "-c",
                                     R"(source "$1" || exit 1; shift
               spec=$(complete -p quendra) || exit 1
               function=${spec#*-F }; function=${function%% *}
               COMP_WORDS=(quendra "$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
               "$function" && printf '%s\n' "${COMPREPLY[@]}")",
                                     "bash", QUENDRA_COMPLETION};
    argv.insert(argv.end(), words.begin(), words.end());
    RunOptions options;
    options.workingDirectory = directory;
    const std::string path = toolOnPath() + ":" + getenv("PATH");
    options.beforeExec = [path] { return setenv("PATH", path.c_str(), 1) == 0; };
    const RunResult run = runProgram(argv, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Words offered;
    for (const std::string& line : splitLines(run.out)) {
        if (!line.empty()) offered.insert(line);
    }
    return offered;
}

TEST(Documentation, TheCompletionOffersEachCommandsOptions) {
    const ToolHelp& help = toolHelp();
    Words first(help.commands.begin(), help.commands.end());
    first.insert(help.rootOptions.begin(), help.rootOptions.end());
    EXPECT_EQ(complete({""}), first);
    EXPECT_EQ(complete({"help", ""}), Words(help.commands.begin(), help.commands.end()));
    for (const std::string& command : help.commands) {
        if (help.notBuilt.count(command) != 0) continue;
        EXPECT_EQ(complete({command, "--"}), help.options.at(command)) << command;
        Words every = help.options.at(command);
        every.insert(help.shortOptions.at(command).begin(), help.shortOptions.at(command).end());
        EXPECT_EQ(complete({command, "-"}), every) << command;
    }
}

// The first word of each line of |list|, up to a blank line: what `--format help` and `--fields
// help` name.
std::vector<std::string> listedNames(const std::string& list) {
    std::vector<std::string> names;
    for (const std::string& line : splitLines(list)) {
        if (line.empty()) break;
        names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
}

// probe's --format offers the formats the tool has: its help names them ("--format
// text|json|csv") as `--format help` lists them, and the completion asks the tool.
TEST(Documentation, TheCompletionOffersTheFormatsProbeHas) {
    if (toolHelp().notBuilt.count("probe") != 0) GTEST_SKIP() << "probe is not built in";
    const RunResult list = quendra({"probe", "--format", "help"});
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> listed = listedNames(list.out);
    Words formats;
    for (const std::string& line : helpSection(quendra({"probe", "--help"}).out, "Options:")) {
        const std::string first = leadingWord(line);
        if (first != "--format") continue;
        const size_t start = line.find(first) + first.size() + 1;
        const std::string choices = line.substr(start, line.find(' ', start) - start);
        for (size_t at = 0; at <= choices.size();) {
            const size_t bar = std::min(choices.find('|', at), choices.size());
            formats.insert(choices.substr(at, bar - at));
            at = bar + 1;
        }
    }
    EXPECT_GE(formats.size(), 3u) << "text, json and csv at least";
    EXPECT_EQ(Words(listed.begin(), listed.end()), formats);
    EXPECT_EQ(listed.front(), "text") << "the default first";
    EXPECT_EQ(complete({"probe", "--format", ""}), formats);
    EXPECT_EQ(complete({"probe", "--format", "j"}), Words{"json"});
}

// --fields offers the fields the tool has, one after another with commas between them.
TEST(Documentation, TheCompletionOffersTheFieldsProbeHas) {
    if (toolHelp().notBuilt.count("probe") != 0) GTEST_SKIP() << "probe is not built in";
    const std::vector<std::string> fields = listedNames(quendra({"probe", "--fields", "help"}).out);
    EXPECT_GE(fields.size(), 20u);
    EXPECT_EQ(complete({"probe", "--fields", ""}), Words(fields.begin(), fields.end()));
    EXPECT_EQ(complete({"probe", "--fields", "codec,mi"}), (Words{"codec,mime", "codec,miss"}));
    EXPECT_EQ(complete({"probe", "--json", "--fields", "path,file_d"}),
              Words{"path,file_duration"});
}

// A sentence's words alone, lower case: what it says, whatever the markup, the line breaks and
// the hyphens a formatter puts in.
std::string wordsOf(const std::string& text) {
    std::string words;
    for (char c : text) {
        if (isalnum(static_cast<unsigned char>(c))) {
            words += static_cast<char>(tolower(static_cast<unsigned char>(c)));
        }
    }
    return words;
}

// The manual's FIELDS section and the report's page list the fields `--fields help` does, in the
// same order and of the same scope, and the verdicts it lists, each saying what the help says.
TEST(Documentation, TheManualAndTheReportsPageListEveryFieldAndVerdict) {
    if (toolHelp().notBuilt.count("probe") != 0) GTEST_SKIP() << "probe is not built in";
    const RunResult list = quendra({"probe", "--fields", "help"});
    ASSERT_EQ(list.status, 0) << list.err;
    // "path            file   the file's path ...", then after a blank line the verdicts.
    std::vector<std::string> fields, verdicts, verdictHelp;
    bool inVerdicts = false;
    for (const std::string& line : splitLines(list.out)) {
        if (line.empty()) {
            inVerdicts = true;
        } else if (!inVerdicts) {
            std::istringstream words(line);
            std::string name, scope;
            words >> name >> scope;
            fields.push_back(name + " (" + scope + ")");
        } else if (line.rfind("  ", 0) == 0) {
            const size_t end = line.find(' ', 2);
            verdicts.push_back(line.substr(2, end - 2));
            verdictHelp.push_back(wordsOf(line.substr(end)));
        }
    }
    ASSERT_GE(verdicts.size(), 4u) << list.out;

    const RunResult rendered =
            runProgram({QUENDRA_GROFF, "-mandoc", "-Tascii", "-P-cbou", "-ww", QUENDRA_MANUAL});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const std::string section = parseManual(rendered.out).sections["FIELDS"];
    ASSERT_FALSE(section.empty()) << "no section FIELDS";
    // Each field heads an entry: "     path            (file) the file's path ...", each verdict
    // one under "A verdict is one of:", at the section's indent (five columns in groff 1.22's
    // mdoc, seven in 1.23's).
    size_t indent = std::string::npos;
    for (const std::string& line : splitLines(section)) {
        if (line.find_first_not_of(' ') != std::string::npos) {
            indent = std::min(indent, line.find_first_not_of(' '));
        }
    }
    std::vector<std::string> manualFields, manualVerdicts, manualVerdictHelp;
    bool inVerdictList = false;
    size_t verdictColumn = std::string::npos;
    for (const std::string& line : splitLines(section)) {
        // A verdict's text goes on under it, in the list's column.
        if (!manualVerdicts.empty() && line.find_first_not_of(' ') == verdictColumn) {
            manualVerdictHelp.back() += wordsOf(line);
            continue;
        }
        if (line.find_first_not_of(' ') != indent) continue;
        std::istringstream words(line);
        std::string name, scope;
        words >> name >> scope;
        // An entry's name stands apart from its text, and every entry's text starts in the
        // list's column; a paragraph's first word does not stand apart, or (groff 1.23 spreads
        // a filled line to the margin) not as far.
        const bool entry = line.compare(indent + name.size(), 2, "  ") == 0;
        const size_t column = line.find_first_not_of(' ', indent + name.size());
        if (line.find("A verdict is one of:") != std::string::npos) {
            inVerdictList = true;
        } else if (inVerdictList) {
            if (verdictColumn == std::string::npos) verdictColumn = column;
            if (!entry || column != verdictColumn) break;
            manualVerdicts.push_back(name);
            manualVerdictHelp.push_back(wordsOf(line.substr(column)));
        } else if (entry && (scope == "(file)" || scope == "(track)")) {
            manualFields.push_back(name + " " + scope);
        }
    }
    EXPECT_EQ(manualFields, fields);
    EXPECT_EQ(manualVerdicts, verdicts);
    EXPECT_EQ(manualVerdictHelp, verdictHelp);

    // The page's tables: "| `path` | file | ..." and "| `recognised` | no | ...".
    std::vector<std::string> pageFields, pageVerdicts, pageVerdictHelp;
    for (const std::string& line : proseLines(fs::path(QUENDRA_SOURCE_DIR) / "docs/report.md")) {
        if (line.rfind("| `", 0) != 0) continue;
        const size_t name = line.find('`') + 1;
        const std::string word = line.substr(name, line.find('`', name) - name);
        const size_t cell = line.find("| ", line.find('`', name)) + 2;
        const std::string second = line.substr(cell, line.find(' ', cell) - cell);
        if (second == "file" || second == "track") {
            pageFields.push_back(word + " (" + second + ")");
        } else {
            // "| `container` | no | why |": the third cell.
            const size_t why = line.find("| ", cell) + 2;
            pageVerdicts.push_back(word);
            pageVerdictHelp.push_back(wordsOf(line.substr(why, line.rfind(" |") - why)));
        }
    }
    EXPECT_EQ(pageFields, fields);
    EXPECT_EQ(pageVerdicts, verdicts);
    EXPECT_EQ(pageVerdictHelp, verdictHelp);
}

TEST(Documentation, TheCompletionOffersFileNamesWherePathsGo) {
    HostRoot scratch;
    std::ofstream(scratch.path() + "/a b.asf") << "x";
    std::ofstream(scratch.path() + "/c.avi") << "x";
    fs::create_directory(scratch.path() + "/clips");
    const Words all = {"a b.asf", "c.avi", "clips"};

    struct Case {
        std::vector<std::string> words;
        Words offered;
    };
    const Case cases[] = {
            {{"probe", ""}, all},
            {{"probe", "--json", "a"}, {"a b.asf"}},
            {{"rcv", "c.avi", ""}, all},
            {{"vc1", "--from", ""}, all},
            {{"vc1", "--output", "c"}, {"c.avi", "clips"}},
            {{"probe", "--root", ""}, {"clips"}},
            {{"divx", "--root", ""}, {"clips"}},
            // Identifiers and values are the user's own: no file names there.
            {{"mime", ""}, {}},
            {{"divx", "DIVX", ""}, {}},
            {{"rcv", "--track", ""}, {}},
            {{"probe", "--jobs", ""}, {}},
            {{"probe", "-j", ""}, {}},
            {{"vc1", "-o", "c"}, {"c.avi", "clips"}},
            {{"rcv", "-o", ""}, {"clips"}},
            {{"rcv", "--output-dir", "c"}, {"clips"}},
            {{"vc1", "--width", ""}, {}},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& word : c.words) shown += "[" + word + "]";
        EXPECT_EQ(complete(c.words, scratch.path()), c.offered) << shown;
    }
}

// The @-words of |text| ("@basics," gives "@basics"), as a set's names are written.
Words setNamesIn(const std::string& text) {
    Words names;
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
        size_t end = at + 1;
        while (end < text.size() && isNameChar(text[end])) ++end;
        if (end > at + 1) names.insert(text.substr(at, end - at));
    }
    return names;
}

// The policies as `quendra sandbox --show` prints them from the tool's table: each policy's own
// sets, and every set that any of them names, resolved.
struct ShownPolicies {
    std::map<std::string, Words> sets;
    Words resolved;
};

ShownPolicies shownPolicies() {
    ShownPolicies shown;
    const RunResult run = quendra({"sandbox", "--show"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::string policy;
    bool inSets = false;  // the policy's "  sets:" line, and the lines it wraps onto
    for (const std::string& line : splitLines(run.out)) {
        if (!line.empty() && line[0] != ' ') {
            policy = line.substr(0, line.find(':'));
            inSets = false;
        } else if (line.rfind("  sets:", 0) == 0) {
            inSets = true;
        } else if (!(inSets && line.rfind("    ", 0) == 0 && line[4] != ' ')) {
            inSets = false;
        }
        if (inSets) {
            const Words names = setNamesIn(line);
            shown.sets[policy].insert(names.begin(), names.end());
        }
        if (line.rfind("  @", 0) == 0) shown.resolved.insert(line.substr(2, line.find(':') - 2));
    }
    return shown;
}

// The manual's SANDBOX section says what the tool's table holds: each policy's entry names the
// sets the policy names, and every set a policy reaches has an entry of its own (@sanitizer too,
// which only a sanitizer build's policies reach). The completion offers the policies'
// names after sandbox --show.
TEST(Documentation, TheManualsPoliciesAreTheTablesAsTheToolShowsIt) {
    if (toolHelp().notBuilt.count("sandbox") != 0) GTEST_SKIP() << "sandbox is not built in";
    const ShownPolicies shown = shownPolicies();
    ASSERT_GE(shown.sets.size(), 3u) << "walker, parser and writer at least";
    ASSERT_GE(shown.resolved.size(), 10u);

    const std::string source = readFile(QUENDRA_MANUAL);
    const size_t from = source.find(".Sh SANDBOX\n");
    ASSERT_NE(from, std::string::npos);
    const std::vector<std::string> lines =
            splitLines(source.substr(from, source.find("\n.Sh ", from + 1) - from));
    std::map<std::string, Words> documented;
    Words entries;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(".It Sy ", 0) == 0 && i + 1 < lines.size() &&
            lines[i + 1].rfind("Sets: ", 0) == 0) {
            documented[lines[i].substr(7)] = setNamesIn(lines[i + 1]);
        } else if (lines[i].rfind(".It @", 0) == 0) {
            entries.insert(lines[i].substr(4));
        }
    }
    Words policies;
    for (const auto& [policy, sets] : shown.sets) {
        policies.insert(policy);
        EXPECT_EQ(documented[policy], sets) << policy;
    }
    EXPECT_EQ(documented.size(), shown.sets.size());
    Words reached = shown.resolved;
    reached.insert("@sanitizer");
    EXPECT_EQ(entries, reached);
    EXPECT_EQ(complete({"sandbox", "--show", ""}), policies);
}

}  // namespace
