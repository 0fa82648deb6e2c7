#pragma once

#include <stdint.h>

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

namespace quendra_tool {

constexpr char kDisableDivxProperty[] = "velmm.player.disabledivx";

// The device state that isDivXSupported reads, as a command may set it before it asks: the
// property's value, and the root under which a host build looks for the marker library.
struct DeviceState {
    std::optional<std::string> property;
    std::optional<std::string> root;
};

// Binds --property VALUE and --root DIR of |command| to |state|.
void addDeviceStateOptions(CLI::App* command, DeviceState* state);

// Sets what |state| gives: the property in the host's property store, the root through
// QUENDRA_HOST_ROOT. A value the store would not take, or cut, is an error of |command|.
void applyDeviceState(const std::string& command, const DeviceState& state);

// What isDivXSupported reads for a DivX code, as it stands now: the property value (or the
// default the library passes) and whether the marker library opens for reading, where a host
// build looks for it.
struct DivxInputs {
    std::string property;
    std::string markerPath;
    bool markerReadable = false;
    std::string markerError;  // why it did not open

    // "property "NotSet", marker readable at /system/lib/libvelkit.so"
    std::string describe() const;
};

DivxInputs readDivxInputs();

// The codes isDivXSupported decides: "DIVX", "divx", "DX50", "dx50", "DIV3" and "div3". Every
// other identifier is allowed without a look at the property or the marker.
bool isDivXCode(uint32_t fourcc);

}  // namespace quendra_tool
