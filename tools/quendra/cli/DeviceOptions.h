// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "DivxInputs.h"

namespace quendra_tool {

// Binds --property VALUE and --root DIR of |command| to |state|.
void addDeviceStateOptions(CLI::App* command, DeviceState* state);

// How isDivXSupported decides, from the property and the marker, as one paragraph of a command's
// help: the words and the path are the library's own.
std::string divxRule();

// Sets what |state| gives, as |command| was asked; a value that cannot be set is its bad input.
void applyDeviceState(const std::string& command, const DeviceState& state);

}  // namespace quendra_tool
