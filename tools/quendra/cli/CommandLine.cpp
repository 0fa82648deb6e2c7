// SPDX-License-Identifier: Apache-2.0
#include "CommandLine.h"

#include <algorithm>
#include <memory>
#include <sstream>

#include "Failure.h"
#include "Identifier.h"
#include "Numbers.h"
#include "StandardOutput.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// "--help", "--output", "-h", "-j": words that a shell user writes as options, never as values.
// A value of that shape is still given with "=" and a path such as ./--help.
bool looksLikeOption(const std::string& word) {
    const bool shortOption =
            word.size() == 2 && word[0] == '-' &&
            ((word[1] >= 'a' && word[1] <= 'z') || (word[1] >= 'A' && word[1] <= 'Z'));
    return word.rfind("--", 0) == 0 || shortOption;
}

// The longest a deadline may be: a day.
constexpr uint32_t kMaxTimeout = 86400;

// The command the words chose, deepest first: its help is the help asked for.
const CLI::App* chosenCommand(const CLI::App& app) {
    const CLI::App* current = &app;
    while (!current->get_subcommands().empty()) current = current->get_subcommands().front();
    return current;
}

// A command's help, with its usage line as typed ("quendra vc1 [OPTIONS]"). CLI11's help() of an
// app hands over to the command chosen, so the formatter is asked for this one directly.
std::string helpText(const CLI::App* command, CLI::AppFormatMode mode) {
    const CLI::App* parent = command->get_parent();
    const std::string name = parent == nullptr ? command->get_name()
                                               : parent->get_name() + " " + command->get_name();
    return command->get_formatter()->make_help(command, name, mode);
}

// CLI11 2.1 checks the values of options before it looks for the help flag, so that
// `vc1 --width wide --help` fails on "wide"; and it takes the word after a value option as its
// value, so that `--output --help` asks for help only through the option-word check. Where
// parsing fails, a help word on the line still wins.
bool asksForHelp(const std::vector<std::string>& args) {
    for (const std::string& word : args) {
        if (word == "--") return false;
        if (word == "-h" || word == "--help" || word.rfind("--help=", 0) == 0) return true;
    }
    return false;
}

// Help within 80 columns, as a terminal shows it: a command's own description, and the
// descriptions beside the names of its options and commands, wrapped; footers reflowed paragraph
// by paragraph.
constexpr size_t kHelpWidth = 80;

// |text|'s words in lines of at most |width| columns, joined by newlines.
std::string wrapped(const std::string& text, size_t width) {
    std::string out, line;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(" \n", start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    return out + line;
}

class HelpFormatter : public CLI::Formatter {
  public:
    std::string make_description(const CLI::App* command) const override {
        const std::string description = CLI::Formatter::make_description(command);
        return description.empty() ? "" : wrapped(description, kHelpWidth) + "\n";
    }
    std::string make_option_desc(const CLI::Option* option) const override {
        return wrapped(option->get_description(), kHelpWidth - get_column_width());
    }
    std::string make_subcommand(const CLI::App* command) const override {
        std::stringstream out;
        CLI::detail::format_help(
                out, command->get_display_name(true),
                wrapped(command->get_description(), kHelpWidth - get_column_width()),
                get_column_width());
        return out.str();
    }
    std::string make_footer(const CLI::App* command) const override {
        const std::string footer = command->get_footer();
        if (footer.empty()) return "";
        std::string out;
        for (size_t start = 0; start < footer.size();) {
            size_t end = footer.find("\n\n", start);
            if (end == std::string::npos) end = footer.size();
            out += (out.empty() ? "" : "\n\n") +
                   wrapped(footer.substr(start, end - start), kHelpWidth);
            start = end + 2;
        }
        return out + "\n";
    }
};

// The edits that turn |a| into |b|: letters put in, left out or changed (Levenshtein).
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// "; did you mean probe?" for a word a few edits from one of |names|, or nothing: the nearest,
// within a third of the word's length (and at least one edit).
std::string didYouMean(const std::string& word, const std::vector<std::string>& names) {
    const size_t most = std::max<size_t>(1, word.size() / 3);
    const std::string* nearest = nullptr;
    size_t best = most + 1;
    for (const std::string& name : names) {
        const size_t distance = editDistance(word, name);
        if (distance < best) best = distance, nearest = &name;
    }
    return nearest != nullptr ? "; did you mean " + *nearest + "?" : "";
}

std::vector<std::string> commandNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    return names;
}

std::vector<std::string> optionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    }
    return names;
}

std::string commandList(const CLI::App& app) {
    return wordList(commandNames(app));
}

}  // namespace

std::vector<uint32_t> parseIdentifiers(const std::string& command,
                                       const std::vector<std::string>& texts) {
    std::vector<uint32_t> values;
    for (const std::string& text : texts) {
        Result<uint32_t> parsed = parseIdentifier(text);
        if (!parsed) throw Failure(kBadInput, command + ": " + parsed.reason());
        values.push_back(*parsed);
    }
    return values;
}

std::string longName(const std::string& names) {
    const size_t comma = names.rfind(',');
    return comma == std::string::npos ? names : names.substr(comma + 1);
}

CLI::Option* addTimeoutOption(CLI::App* command, uint64_t* milliseconds,
                              const std::string& description) {
    return addParsedOption(
                   command, "--timeout", milliseconds,
                   [](const std::string& text) { return parseSeconds(text, kMaxTimeout); },
                   description)
            ->type_name("SECONDS");
}

std::optional<std::string> optionWordCheck(const std::string& name, const std::string& value) {
    if (!looksLikeOption(value)) return std::nullopt;
    return quotedText(value) + " is an option, not a value (expected " + name +
           " VALUE; write a path of that name as ./" + value + ")";
}

void parseAndRun(CLI::App& app, const std::vector<std::string>& args) {
    auto formatter = std::make_shared<HelpFormatter>();
    app.formatter(formatter);
    for (CLI::App* command : app.get_subcommands({})) command->formatter(formatter);
    // `quendra help [COMMAND]`, as `quendra [COMMAND] --help`.
    std::string topic;
    CLI::App* help = app.add_subcommand("help", "This text, or a command's own with COMMAND");
    help->add_option("COMMAND", topic, "the command to explain");
    help->footer("");
    help->callback([&app, &topic] {
        if (topic.empty()) return emit(helpText(&app, CLI::AppFormatMode::Normal));
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->get_name() == topic) {
                return emit(helpText(command, CLI::AppFormatMode::Normal));
            }
        }
        throw Failure(kBadInput, "help: unknown command " + quotedText(topic) + " (expected " +
                                         commandList(app) + ")");
    });

    std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 takes them
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        emit(helpText(chosenCommand(app), CLI::AppFormatMode::Normal));
    } catch (const CLI::CallForAllHelp&) {
        emit(helpText(chosenCommand(app), CLI::AppFormatMode::All));
    } catch (const CLI::CallForVersion& version) {
        emit(std::string(version.what()) + "\n");
    } catch (const CLI::Success&) {
        // An option that answered on its own (probe --format help) and ended the run.
    } catch (const CLI::ParseError& error) {
        const CLI::App* command = chosenCommand(app);
        if (asksForHelp(args)) return emit(helpText(command, CLI::AppFormatMode::Normal));
        const bool top = command == &app;
        const std::string where = top ? "" : command->get_name() + ": ";
        const std::string see =
                top ? "quendra --help" : "quendra " + command->get_name() + " --help";
        // CLI11 repeats what it was given, which may hold any byte.
        std::string message = printableMessage(error.what());
        // CLI11 checks for missing arguments before it looks at words it does not know: a word
        // it does not know is the better thing to name.
        const bool extras = dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr ||
                            (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
                             !command->remaining().empty());
        if (extras) {
            std::vector<std::string> extras = command->remaining();
            const std::string word = extras.empty() ? args.front() : extras.front();
            if (top) {
                message = "unknown command " + quotedText(word) + " (expected " + commandList(app) +
                          didYouMean(word, commandNames(app)) + ")";
            } else if (word.rfind('-', 0) == 0) {
                const std::string name = word.substr(0, word.find('='));
                message = "unknown option " + quotedText(word);
                const std::string guess = didYouMean(name, optionNames(*command));
                if (!guess.empty()) message += " (" + guess.substr(2) + ")";
            } else {
                message = "unexpected argument " + quotedText(word);
            }
        }
        throw Failure(kBadInput, where + message + " (see " + see + ")");
    }
}

}  // namespace quendra_tool
