// SPDX-License-Identifier: Apache-2.0
// quendra: asks libquendra the questions a container parser asks, from a shell. Every answer
// comes from the library; the tool reads the command line and the media files, and prints.

#include <stdio.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "Failure.h"
#include "StandardOutput.h"
#include "Text.h"

namespace {

constexpr char kFooter[] =
        "With no command, runs a sample of mime, divx and vc1.\n"
        "\n"
        "An identifier ID is a four-character code of exactly four bytes (quote one with a\n"
        "blank: \"APE \"), a decimal number (85) or a 0x hex number (0x55), up to 32 bits.\n"
        "Four digits read as a decimal number; give such a code in hex. An ID that starts\n"
        "with a dash goes after --.\n"
        "\n"
        "Each failure prints one line on stderr. Exit status: 0 done; 1 the work could not\n"
        "be done (an output not written, a file not probed); 2 a wrong command line; 3 an\n"
        "input missing, damaged or cut short; 4 an input the command does not take (no WMV3\n"
        "track). See quendra(1).";

void run(const std::vector<std::string>& args) {
    using namespace quendra_tool;
    CLI::App app("Asks libquendra " QUENDRA_VERSION " what a container parser would ask it.",
                 "quendra");
    app.footer(kFooter);
    app.set_version_flag("--version", "quendra " QUENDRA_VERSION);
    app.require_subcommand(0, 1);
    addMimeCommand(app);  // in the order `quendra --help` lists them
    addDivxCommand(app);
    addVc1Command(app);
    addProbeCommand(app);
    addRcvCommand(app);
    addSandboxCommand(app);
    parseAndRun(app, args);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quendra_tool;
    holdStandardDescriptors();
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        holdParserProgram();
        if (args.empty()) {
            runSample(run);
        } else {
            run(args);
        }
        return 0;
    } catch (const Failure& failure) {
        if (failure.what()[0] != '\0') fprintf(stderr, "quendra: %s\n", failure.what());
        return failure.status;
    } catch (const std::bad_alloc&) {
        fputs("quendra: out of memory\n", stderr);
        return kFailed;
    } catch (const std::exception& error) {
        // Nothing below the commands should throw; what does ends the run in one line.
        fprintf(stderr, "quendra: %s\n", printableMessage(error.what()).c_str());
        return kFailed;
    }
}
