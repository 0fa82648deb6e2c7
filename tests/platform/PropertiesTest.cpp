// SPDX-License-Identifier: Apache-2.0
#include <android-base/properties.h>
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/PropertyStore.h"

namespace {

// The host property_get keeps libcutils' contract: the result fits PROPERTY_VALUE_MAX bytes.
struct GuardedBuffer {
    // Not zero, so a terminator written one byte too far is noticed as well.
    static constexpr char kGuard = '\x5A';
    GuardedBuffer() { memset(bytes, kGuard, sizeof(bytes)); }
    bool guardIntact() const {
        for (size_t i = PROPERTY_VALUE_MAX; i < sizeof(bytes); ++i) {
            if (bytes[i] != kGuard) return false;
        }
        return true;
    }
    // The 16 bytes past the limit belong to the array, so a small overrun lands on guard bytes
    // instead of on other memory.
    char bytes[PROPERTY_VALUE_MAX + 16];
};

TEST(HostPropertyGet, ReturnsValueOrDefaultWithItsLength) {
    static const std::string kLongDefault(200, 'd');
    struct Case {
        std::string stored;
        const char* fallback;
        std::string expected;
    };
    std::vector<Case> cases = {
            {"", "NotSet", "NotSet"},  // empty counts as absent
            {"", nullptr, ""},
            {"abc", "NotSet", "abc"},
            {std::string(91, 'v'), "d", std::string(91, 'v')},
            {"", kLongDefault.c_str(), std::string(91, 'd')},
    };
    // Longer values, where the store holds them (a device's does not): cut to fit, terminated.
    const size_t longest = quendra_test::longestStoredValue(500);
    // 92 characters is the shortest value that must lose one, since the terminator takes the last
    // of the 92 bytes.
    if (longest >= 92) cases.push_back({std::string(92, 'v'), "d", std::string(91, 'v')});
    // Strictly greater, because a store that ends at 92 has had that length tested by the case
    // above.
    if (longest > 92) cases.push_back({std::string(longest, 'w'), "d", std::string(91, 'w')});
    for (const Case& c : cases) {
        SCOPED_TRACE("stored length " + std::to_string(c.stored.size()));
        ASSERT_TRUE(android::base::SetProperty("quendra.test.value", c.stored));
        GuardedBuffer buffer;
        int length = property_get("quendra.test.value", buffer.bytes, c.fallback);
        // The length returned is that of the text after cutting: a stored value of 92 characters
        // gives 91, not 92.
        EXPECT_EQ(length, static_cast<int>(c.expected.size()));
        EXPECT_EQ(std::string(buffer.bytes), c.expected);
        EXPECT_TRUE(buffer.guardIntact()) << "wrote past PROPERTY_VALUE_MAX";
    }
}

}  // namespace
