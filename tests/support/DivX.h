#pragma once

#include <vector>

#include "support/CodecId.h"

namespace quendra_test {

// The device state that decides DivX, as a device names it, written down once for every test.
constexpr char kDisableDivxProperty[] = "velmm.player.disabledivx";
constexpr char kMarkerPath[] = "/system/lib/libvelkit.so";
constexpr char kMarkerInRoot[] = "system/lib/libvelkit.so";  // the same, under a HostRoot

// The six codes isDivXSupported decides; every other identifier is allowed at once.
inline const std::vector<CodecId>& divXCodes() {
    static const std::vector<CodecId> codes = {"DIVX", "divx", "DX50", "dx50", "DIV3", "div3"};
    return codes;
}

inline bool isDivXCode(uint32_t id) {
    for (const CodecId& code : divXCodes()) {
        if (code.value == id) return true;
    }
    return false;
}

}  // namespace quendra_test
