#pragma once

#include <stdint.h>

#include <string>

namespace quendra_tool {

constexpr char kDisableDivxProperty[] = "velmm.player.disabledivx";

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
