#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quendra_tool {

// A command that did not succeed. |status| is the exit status; a message, if any, is printed as
// one line on stderr.
struct Failure : std::runtime_error {
    Failure(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

// Each command registers itself as a subcommand of |app|, with options bound to a struct of its
// own that the callback running it keeps alive.
void addMimeCommand(CLI::App& app);
void addDivxCommand(CLI::App& app);
void addVc1Command(CLI::App& app);
void addProbeCommand(CLI::App& app);
void addRcvCommand(CLI::App& app);

// The bare `quendra`: runs a few commands through |run|, showing each command line first.
void runSample(const std::function<void(const std::vector<std::string>&)>& run);

}  // namespace quendra_tool
