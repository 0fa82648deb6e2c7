// SPDX-License-Identifier: Apache-2.0
#include <android-base/properties.h>
#include <cutils/properties.h>
#include <string.h>

#include <string>

int property_get(const char* key, char* value, const char* default_value) {
    std::string stored = android::base::GetProperty(key, "");
    const char* source = stored.empty() ? (default_value ? default_value : "") : stored.c_str();
    // A stored value may be longer than a device allows; cut it rather than overrun the buffer.
    size_t length = strnlen(source, PROPERTY_VALUE_MAX - 1);
    memcpy(value, source, length);
    value[length] = '\0';
    return static_cast<int>(length);
}
