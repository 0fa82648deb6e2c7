// quendra: asks libquendra the questions a container parser asks, from a shell. Every answer
// comes from the library; the tool reads the command line, the media files and prints.

#include <stdio.h>
#include <string.h>

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "Parse.h"
#include "StandardOutput.h"

namespace quendra_tool {
namespace {

constexpr char kFooter[] =
        "With no command, runs a sample of mime, divx and vc1.\n"
        "\n"
        "An identifier ID is a four-character code of exactly four bytes (quote one with a\n"
        "blank: \"APE \"), a decimal number (85) or a 0x hex number (0x55), up to 32 bits.\n"
        "Four digits read as a decimal number; give such a code in hex. An ID that starts\n"
        "with a dash goes after --.\n"
        "\n"
        "Bad input prints one line on stderr and exits with status 2.";

// A command's help, with its usage line as typed: "quendra vc1 [OPTIONS]".
std::string helpText(const CLI::App* command,
                     CLI::AppFormatMode mode = CLI::AppFormatMode::Normal) {
    const CLI::App* parent = command->get_parent();
    return parent == nullptr ? command->help("", mode) : command->help(parent->get_name(), mode);
}

void buildApp(CLI::App& app) {
    app.name("quendra");
    app.description("Asks libquendra " QUENDRA_VERSION " what a container parser would ask it.");
    app.footer(kFooter);
    app.set_version_flag("--version", "quendra " QUENDRA_VERSION);
    app.require_subcommand(0, 1);
    addMimeCommand(app);
    addDivxCommand(app);
    addVc1Command(app);
    addProbeCommand(app);
    addRcvCommand(app);

    // `quendra help COMMAND` as `quendra COMMAND --help`.
    auto topic = std::make_shared<std::string>();
    CLI::App* help = app.add_subcommand("help", "This text, or a command's own with COMMAND");
    help->add_option("COMMAND", *topic, "the command to explain");
    help->footer("");
    help->callback([&app, topic] {
        if (topic->empty()) {
            // The top text as if no command were chosen: CLI11 shows a chosen one's instead.
            CLI::App top;
            buildApp(top);
            return emit(helpText(&top));
        }
        for (CLI::App* command : app.get_subcommands({})) {
            if (command->get_name() == *topic) return emit(helpText(command));
        }
        throw UsageError("help: unknown command " + quotedText(*topic) +
                         " (expected a command named in quendra --help)");
    });
}

// The command the words chose, deepest first: its help is the help asked for.
const CLI::App* chosenCommand(const CLI::App& app) {
    const CLI::App* current = &app;
    while (!current->get_subcommands().empty()) current = current->get_subcommands().front();
    return current;
}

bool asksForHelp(const std::vector<std::string>& args) {
    for (const std::string& word : args) {
        if (word == "--") return false;
        if (word == "-h" || word == "--help" || word.rfind("--help=", 0) == 0) return true;
    }
    return false;
}

void run(const std::vector<std::string>& args) {
    CLI::App app;
    buildApp(app);
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 takes them
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        emit(helpText(chosenCommand(app)));
    } catch (const CLI::CallForAllHelp&) {
        emit(helpText(chosenCommand(app), CLI::AppFormatMode::All));
    } catch (const CLI::CallForVersion& version) {
        emit(std::string(version.what()) + "\n");
    } catch (const CLI::ParseError& error) {
        // Help wins over every other word of the line, a bad value included.
        if (asksForHelp(args)) return emit(helpText(chosenCommand(app)));
        const CLI::App* command = chosenCommand(app);
        const bool top = command == &app;
        const std::string where = top ? "" : command->get_name() + ": ";
        const std::string see =
                top ? "quendra --help" : "quendra " + command->get_name() + " --help";
        std::string message = error.what();
        if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
            std::vector<std::string> extras = command->remaining();
            const std::string word = extras.empty() ? args.front() : extras.front();
            if (command == &app) {
                message = "unknown command " + quotedText(word) +
                          " (expected mime, divx, vc1, probe or rcv)";
            } else {
                message = (word.rfind('-', 0) == 0 ? "unknown option " : "unexpected argument ") +
                          quotedText(word);
            }
        }
        throw UsageError(where + message + " (see " + see + ")");
    }
}

}  // namespace
}  // namespace quendra_tool

int main(int argc, char** argv) {
    using namespace quendra_tool;
    holdStandardDescriptors();
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty()) {
            runSample(run);
        } else {
            run(args);
        }
        return 0;
    } catch (const OutputError& e) {
        fprintf(stderr, "quendra: cannot write to standard output: %s\n", strerror(e.error));
        return 1;
    } catch (const UsageError& e) {
        fprintf(stderr, "quendra: %s\n", e.what());
        return 2;
    } catch (const Failure& e) {
        if (e.what()[0] != '\0') fprintf(stderr, "quendra: %s\n", e.what());
        return e.status;
    }
}
