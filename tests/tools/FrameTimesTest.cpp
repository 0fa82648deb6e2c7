// SPDX-License-Identifier: Apache-2.0
// The times rcv gives a track's first packets where the demuxer gave them none: back from the
// first known time by the packets' durations, and nothing made up where no time is known at all.

#include <gtest/gtest.h>
#include <stdint.h>

#include <vector>

#include "FrameTimes.h"

namespace {

constexpr int64_t kUnknown = INT64_MIN;

TEST(FrameTimes, UnknownTimesRunBackFromTheFirstKnownOne) {
    struct Case {
        const char* name;
        std::vector<int64_t> times;
        std::vector<int64_t> durations;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
            {"every time known", {0, 40, 80}, {40, 40, 40}, {0, 40, 80}},
            {"two before the first known", {kUnknown, kUnknown, 80}, {40, 40, 40}, {0, 40, 80}},
            {"before 0", {kUnknown, kUnknown, 10}, {40, 40, 40}, {-70, -30, 10}},
            {"a duration unknown stops the count",
             {kUnknown, kUnknown, 80},
             {40, 0, 40},
             {kUnknown, kUnknown, 80}},
            {"only the ones before a known duration",
             {kUnknown, kUnknown, kUnknown, 120},
             {40, 0, 40, 40},
             {kUnknown, kUnknown, 80, 120}},
            {"after the first known, left to the demuxer",
             {0, kUnknown, 80},
             {40, 40, 40},
             {0, kUnknown, 80}},
            // A track whose only packets have no time (a cut Matroska file): nothing is read
            // past the last packet.
            {"none known", {kUnknown}, {40}, {kUnknown}},
            {"none known, several",
             {kUnknown, kUnknown, kUnknown},
             {40, 40, 40},
             {kUnknown, kUnknown, kUnknown}},
            {"nothing held", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quendra_tool::timesBeforeFirstKnown(c.times, c.durations, kUnknown), c.expected);
    }
}

}  // namespace
