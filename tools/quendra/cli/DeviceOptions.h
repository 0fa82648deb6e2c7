// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <CLI/CLI.hpp>

#include "DivxInputs.h"

namespace quendra_tool {

// Binds --property VALUE and --root DIR of |command| to |state|.
void addDeviceStateOptions(CLI::App* command, DeviceState* state);

// Sets what |state| gives, as |command| was asked; a value that cannot be set is its bad input.
void applyDeviceState(const std::string& command, const DeviceState& state);

}  // namespace quendra_tool
