// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quendra_tool {

// A command's name and the line that describes it in `quendra --help`: one table, which a
// build without the media commands shows too.
struct CommandInfo {
    const char* name;
    const char* description;
};
constexpr CommandInfo kMimeCommand = {"mime",
                                      "The MIME type that FourCC2MIME gives each codec identifier"};
constexpr CommandInfo kDivxCommand = {
        "divx", "Whether isDivXSupported allows DivX for each codec identifier"};
constexpr CommandInfo kVc1Command = {
        "vc1", "The VC-1 record and 36-byte sequence-layer header for STRUCT_C and a size"};
constexpr CommandInfo kProbeCommand = {
        "probe", "The codec identifier each track of a media file stores, and the answers"};
constexpr CommandInfo kRcvCommand = {"rcv", "A WMV3 track of a media file out to an RCV file"};
constexpr CommandInfo kSandboxCommand = {
        "sandbox", "The sandbox policy each process of probe and rcv runs under"};

// Each command registers itself as a subcommand of |app|, with options bound to a struct of its
// own that the callback running it keeps alive.
void addMimeCommand(CLI::App& app);
void addDivxCommand(CLI::App& app);
void addVc1Command(CLI::App& app);
void addProbeCommand(CLI::App& app);
void addRcvCommand(CLI::App& app);
void addSandboxCommand(CLI::App& app);

// Holds the parser program open (ParserProgram.h) for the media commands, which start their
// parsers as new images of it. Called first in main.
void holdParserProgram();

// The bare `quendra`: runs a few commands through |run|, showing each command line first.
void runSample(const std::function<void(const std::vector<std::string>&)>& run);

}  // namespace quendra_tool
