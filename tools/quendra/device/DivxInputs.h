// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

#include "Result.h"

namespace quendra_tool {

// The device state that isDivXSupported reads, as a command may set it before it asks: the
// property's value, and the root under which a host build looks for the marker library.
struct DeviceState {
    std::optional<std::string> property;
    std::optional<std::string> root;
};

// Sets what |state| gives: the property in the host's property store, the root through
// QUENDRA_HOST_ROOT. Says why a value cannot be set (a property the store would cut).
Result<void> applyDeviceState(const DeviceState& state);

// Where a host build of the library looks for the marker library now.
std::string markerPath();

// What isDivXSupported reads for a DivX code, as it stands now: the property value (or the
// default the library passes) and whether the marker library opens for reading, where a host
// build looks for it.
struct DivxInputs {
    std::string property;
    std::string markerPath;
    bool markerReadable = false;
    std::string markerError;  // why it did not open

    // Whether the property alone says no: the library's first test, before the marker's.
    bool propertyDisables() const;

    // "property "NotSet", marker readable at /system/lib/libvelkit.so": the property in quotes,
    // the path as `ls` shows it, since neither need be what was typed on this command line.
    std::string describe() const;
};

DivxInputs readDivxInputs();

}  // namespace quendra_tool
