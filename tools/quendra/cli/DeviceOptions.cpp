// SPDX-License-Identifier: Apache-2.0
#include "DeviceOptions.h"

#include "CommandLine.h"
#include "Failure.h"

namespace quendra_tool {

void addDeviceStateOptions(CLI::App* command, DeviceState* state) {
    addTextOption(command, "--property", &state->property,
                  "set velmm.player.disabledivx first (an empty value counts as unset)");
    addTextOption(command, "--root", &state->root,
                  "look for the marker under DIR, as QUENDRA_HOST_ROOT does")
            ->type_name("DIR");
}

void applyDeviceState(const std::string& command, const DeviceState& state) {
    if (Result<void> applied = applyDeviceState(state); !applied) {
        throw Failure(kBadInput, command + ": " + applied.reason());
    }
}

}  // namespace quendra_tool
