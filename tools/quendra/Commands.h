#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>
#include <vector>

namespace quendra_tool {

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
