// SPDX-License-Identifier: Apache-2.0
// Host stand-in for libcutils' property interface. On a device property_get reads the system
// property service; a Linux host has none, so this one reads libbase's in-process store, which
// tests and tools fill with android::base::SetProperty.

#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The platform's limit on a property value, terminating NUL included.
#define PROPERTY_VALUE_MAX 92

// Copies the value of |key| into |value|, which must hold PROPERTY_VALUE_MAX bytes, and returns
// its length. An absent or empty value gives |default_value| instead (or "" when that is null).
// The result is always NUL-terminated and at most PROPERTY_VALUE_MAX - 1 characters long.
int property_get(const char* key, char* value, const char* default_value);

#ifdef __cplusplus
}
#endif
