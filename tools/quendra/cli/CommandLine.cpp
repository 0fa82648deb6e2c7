#include "CommandLine.h"

#include "Failure.h"
#include "Identifier.h"
#include "StandardOutput.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// "--help", "--output", "-h": words that a shell user writes as options, never as values. A
// value of that shape is still given with "=" and a path such as ./--help.
bool looksLikeOption(const std::string& word) {
    return word.rfind("--", 0) == 0 || word == "-h";
}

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

std::string commandList(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    return wordList(names);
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

std::optional<std::string> optionWordCheck(const std::string& name, const std::string& value) {
    if (!looksLikeOption(value)) return std::nullopt;
    return quotedText(value) + " is an option, not a value (expected " + name +
           " VALUE; write a path of that name as ./" + value + ")";
}

void parseAndRun(CLI::App& app, const std::vector<std::string>& args) {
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
                          ")";
            } else {
                message = (word.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") +
                          quotedText(word);
            }
        }
        throw Failure(kBadInput, where + message + " (see " + see + ")");
    }
}

}  // namespace quendra_tool
