// SPDX-License-Identifier: Apache-2.0
// A build without FFmpeg's libraries (the arm64 build under emulation) has no media commands:
// probe and rcv, and sandbox, which shows their processes' policies, stay on the command line and
// say so.

#include "Commands.h"
#include "Failure.h"

namespace quendra_tool {
namespace {

void addMissing(CLI::App& app, const CommandInfo& info) {
    CLI::App* command =
            app.add_subcommand(info.name, std::string(info.description) + " (not built in)");
    command->allow_extras();
    const std::string name = info.name;
    command->callback([name] {
        throw Failure(kBadInput, name + ": not built in (this quendra was built without "
                                        "FFmpeg's libavformat; expected a build with the media "
                                        "commands)");
    });
}

}  // namespace

void addProbeCommand(CLI::App& app) {
    addMissing(app, kProbeCommand);
}

void addRcvCommand(CLI::App& app) {
    addMissing(app, kRcvCommand);
}

void addSandboxCommand(CLI::App& app) {
    addMissing(app, kSandboxCommand);
}

void holdParserProgram() {}  // no media commands, no parsers

}  // namespace quendra_tool
