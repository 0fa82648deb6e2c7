// A build without FFmpeg's libraries (the arm64 build under emulation) has no media commands:
// probe and rcv stay on the command line and say so.

#include "Commands.h"
#include "Failure.h"

namespace quendra_tool {
namespace {

void addMissing(CLI::App& app, const std::string& name, const std::string& description) {
    CLI::App* command = app.add_subcommand(name, description + " (not built in)");
    command->allow_extras();
    command->callback([name] {
        throw Failure(kBadInput, name + ": not built in (this quendra was built without "
                                        "FFmpeg's libavformat; expected a build with the media "
                                        "commands)");
    });
}

}  // namespace

void addProbeCommand(CLI::App& app) {
    addMissing(app, "probe", "Codec identifiers of media files and the library's answers");
}

void addRcvCommand(CLI::App& app) {
    addMissing(app, "rcv", "A WMV3 track out to an RCV file");
}

}  // namespace quendra_tool
