// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/properties.h>

#include <string>

namespace quendra_test {

// The longest value, up to |wanted| bytes, that this platform's property store holds. A device
// holds PROPERTY_VALUE_MAX - 1 bytes; libbase's host store in Debian 13 refuses a longer value as
// a device does, Debian 12's holds any. Rows of a longer value are cut to it.
inline size_t longestStoredValue(size_t wanted) {
    constexpr char kKey[] = "quendra.test.longest";
    size_t held = 0;
    size_t refused = wanted + 1;
    while (held + 1 < refused) {
        const size_t length = held + (refused - held) / 2;
        if (android::base::SetProperty(kKey, std::string(length, 'x'))) {
            held = length;
        } else {
            refused = length;
        }
    }
    android::base::SetProperty(kKey, "");
    return held;
}

}  // namespace quendra_test
