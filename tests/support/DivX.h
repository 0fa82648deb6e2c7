// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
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

// The DivX decision, modelled here on its own, once for every test and fuzz target: only the six
// DivX codes are decided; for them, a property value that begins with "True" in any letter case
// says no, one that begins with "False" says yes, and anything else (no value included) leaves it
// to whether the marker library can be read. |property| is the value as the library reads it: the
// stored text up to its first NUL and at most 91 bytes, or "NotSet" when that is empty.
inline bool modelDivXVerdict(uint32_t id, const std::string& property, bool markerReadable) {
    if (!isDivXCode(id)) return true;
    auto startsWith = [&](const char* word) {
        size_t i = 0;
        for (; word[i] != '\0'; ++i) {
            if (i >= property.size()) return false;
            char c = property[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i]) return false;
        }
        return true;
    };
    if (startsWith("true")) return false;
    if (startsWith("false")) return true;
    return markerReadable;
}

// What the library reads for a value stored in the property store: up to its first NUL, at most
// 91 bytes, and the default when nothing is left.
inline std::string propertyAsRead(std::string stored) {
    stored = stored.substr(0, stored.find('\0')).substr(0, 91);
    return stored.empty() ? "NotSet" : stored;
}

}  // namespace quendra_test
