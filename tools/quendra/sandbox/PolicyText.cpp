// SPDX-License-Identifier: Apache-2.0
// A policy as `quendra sandbox --show` prints it, from the same table the filter is built from.

#include <algorithm>
#include <string>
#include <vector>

#include "Policies.h"
#include "Sandbox.h"

namespace quendra_tool {
namespace {

// Turns a policy's table entry into the indented text that policyText() returns. It prints the
// policy's own line and the sets it names, then each resolved set with its help and rules, and
// last what happens to other calls and what Landlock holds. Each paragraph is a lead-in and a list
// of words that wrapped() breaks into lines; ruleText() puts a rule's calls and comparisons into
// one such list. It passes over the calls that the filter passes over, so the two must change
// together.
constexpr size_t kWidth = 80;

// |words| after |first|, in lines of at most kWidth columns where the words allow; a line after
// the first starts with |indent| blanks.
std::string wrapped(const std::string& first, const std::vector<std::string>& words,
                    size_t indent) {
    std::string out, line = first;
    // Until then no break is made, so even an overlong first word stays beside |first| and no
    // lead-in is left alone on its line.
    bool worded = false;  // the line holds a word after |first|
    for (const std::string& word : words) {
        // The 1 is the blank between: after 75 columns a word of 4 still fits (80), one of 5
        // starts a new line.
        if (worded && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line = std::string(indent, ' ') + word;
            continue;
        }
        // A lead-in such as "    " or "end the process: " brings its own blank; "parser:" gets one
        // here.
        if (!line.empty() && line.back() != ' ') line += ' ';
        line += word;
        worded = true;
    }
    return out + line + "\n";
}

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        // Without the min, the last word's npos plus 1 would wrap to 0 and the loop would start
        // over.
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// "A", "A or B", "A, B or C".
std::string alternatives(const std::initializer_list<Named>& values) {
    std::string text;
    size_t i = 0;
    for (const Named& value : values) {
        // Of three values, the second (i = 1) gets ", " and the third (i = 2) " or ".
        if (i > 0) text += i + 1 == values.size() ? " or " : ", ";
        text += value.name;
        ++i;
    }
    return text;
}

const char* heldText(Held held) {
    switch (held) {
        case Held::kWrites:
            return "one it was handed to write to";
        case Held::kSockets:
            return "one of its own sockets";
        case Held::kReserved:
            return "the output it reserves blocks of";
        case Held::kSelf:
            return "its own";
        case Held::kPeer:
            break;
    }
    return "its partner's";
}

std::string checkText(const ArgCheck& check) {
    const std::string name = check.name;
    switch (check.kind) {
        case ArgCheck::kOneOf:
            return name + " is " + alternatives(check.values);
        case ArgCheck::kMasked:
            // A side whose value is 0 compares no bit and goes unsaid; its name may be null, so it
            // must not be appended.
            if (check.without.value == 0) return name + " has " + check.with.name;
            if (check.with.value == 0) return name + " has none of " + check.without.name;
            return name + " has " + check.with.name + " and none of " + check.without.name;
        case ArgCheck::kAbove:
            return name + " is above every descriptor it was handed";
        case ArgCheck::kHeld:
            break;
    }
    return name + " is " + heldText(check.held);
}

// One rule as the filter holds it here: nothing where this architecture has none of its calls,
// or where @sanitizer takes them all over.
std::string ruleText(const Rule& rule, bool sanitizer) {
    std::vector<std::string> words;
    for (const Call& call : rule.calls) {
        if (call.number < 0 || (sanitizer && sanitizerTakesOver(call.number))) continue;
        words.push_back(call.name);
    }
    // Tested before the comparisons are added, or a "where ..." would be printed with no call
    // before it.
    if (words.empty()) return "";
    std::string first = "    ";
    // An allowed rule gets no lead-in: calls listed bare are allowed.
    if (rule.action == Action::kKill) first += "end the process: ";
    if (rule.action == Action::kFail) first += std::string("fail with ") + rule.error.name + ": ";
    if (rule.action == Action::kTrap) first += "answer in its SIGSYS handler: ";
    for (size_t i = 0; i < rule.checks.size(); ++i) {
        const ArgCheck& check = rule.checks.begin()[i];
        // Split into words so that a long comparison can wrap too; the second and later ones join
        // with "and", since all must hold.
        std::vector<std::string> more = wordsOf((i == 0 ? "where " : "and ") + checkText(check));
        words.insert(words.end(), more.begin(), more.end());
    }
    return wrapped(first, words, 8);
}

std::string filesText(const FileRules& files) {
    std::string text;
    if (files.readAnywhere) {
        text = "it may read anything, and write, make or remove nothing";
    } else if (files.beneath == FileRules::kWritingInFolders) {
        text = "it may make, read, write and remove files beneath the folders it was given, and "
               "open nothing else";
    } else {
        text = "it may open nothing";
    }
    // Names the ABIs instead of asking the kernel, so the text is the same on every machine.
    text += "; from ABI 4 no TCP, from ABI 6 no abstract socket";
    // Either ending completes the phrase on abstract sockets begun above.
    text += files.signalsScoped ? " and no signal out of its sandbox" : " out of its sandbox";
    return text;
}

}  // namespace

std::string policyText(const Policy& policy) {
    const bool sanitizer = hasSanitizerRuntime();
    std::string text = wrapped(std::string(policy.name) + ":", wordsOf(policy.process), 4);
    std::vector<std::string> names;
    for (SyscallSet set : policy.sets) names.push_back(syscallSet(set).name);
    // Only the sets the policy names directly; those reached through them appear below.
    text += wrapped("  sets:", names, 4);
    for (const SyscallSetInfo* set : resolvedSets(policy.sets)) {
        text += wrapped(std::string("  ") + set->name + ":", wordsOf(set->help), 6);
        std::vector<std::string> named;
        for (SyscallSet inner : set->sets) named.push_back(syscallSet(inner).name);
        if (!named.empty()) text += wrapped("    sets:", named, 8);
        for (const Rule& rule : set->rules) text += ruleText(rule, sanitizer);
    }
    if (sanitizer) {
        // Its help is continued with a comma, so it must not end in a full stop.
        const SyscallSetInfo& runtime = syscallSet(SyscallSet::kSanitizer);
        text += wrapped(std::string("  ") + runtime.name + ":",
                        wordsOf(std::string(runtime.help) +
                                ", in place of the rules above for these calls"),
                        6);
        // False here: these are the very calls sanitizerTakesOver() picks out, and true would
        // leave every rule empty.
        for (const Rule& rule : runtime.rules) text += ruleText(rule, false);
    }
    // Repeats in words the filter's default action and its bad-architecture action, which
    // installFilter() sets outside the table.
    text += wrapped("  otherwise:",
                    wordsOf("any other call fails with EPERM; one through another "
                            "architecture's entry ends the process"),
                    6);
    text += wrapped("  Landlock:", wordsOf(filesText(policy.files)), 6);
    return text;
}

}  // namespace quendra_tool
