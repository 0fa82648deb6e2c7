// SPDX-License-Identifier: Apache-2.0
#include <android-base/properties.h>
#include <android/log.h>
#include <gtest/gtest.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <quendra.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/CodecId.h"
#include "support/DivX.h"
#include "support/HostRoot.h"
#include "support/KnownMappings.h"
#include "support/LogCapture.h"

using quendra_test::CodecId;

namespace {

// Eight threads call all four functions at once, each on records and buffers of its own: the
// answers must be those of a lone caller, and every miss must leave its one log line.
TEST(Concurrency, EightThreadsCallEverythingAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    quendra_test::HostRoot root;
    // With the property emptied below, the answer for the six DivX codes rests on this marker
    // alone, so it must exist for isDivXSupported to say yes.
    root.setFile(quendra_test::kMarkerInRoot, true);
    ASSERT_TRUE(android::base::SetProperty(quendra_test::kDisableDivxProperty, ""));

    struct Hit {
        uint32_t id;
        const char* mime;
    };
    // Filled before any thread starts and only read afterwards, so the workers share it without a
    // lock.
    std::vector<Hit> hits;
    for (const quendra_test::Mapping& row : quendra_test::knownMappings()) {
        for (const CodecId& id : row.ids) hits.push_back({id.value, *row.constant});
    }
    const std::vector<CodecId>& divx = quendra_test::divXCodes();

    quendra_test::LogCapture log;
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop changes t while earlier threads
        // run; the rest is by reference and outlives them through the join below.
        threads.emplace_back([&, t] {
            ++ready;
            // Spins until all eight threads have arrived, so that their calls really overlap
            // instead of the first thread finishing before the last one starts.
            while (ready.load() < kThreads) {
            }
            for (int i = 0; i < kRounds; ++i) {
                // The factor 31 starts the threads at different entries: thread 0 begins at hit 0,
                // thread 2 at hit 62.
                const Hit& hit = hits[(t * 31 + i) % hits.size()];
                if (android::FourCC2MIME(hit.id) != hit.mime) ++wrong;
                // The only miss of a round, which fixes the number of log lines expected at the
                // end.
                if (android::FourCC2MIME(0x0164) != android::MEDIA_MIMETYPE_UNKNOWN) ++wrong;
                if (!android::isDivXSupported(divx[(t + i) % 6].value)) ++wrong;
                if (!android::isDivXSupported(CodecId("XVID").value)) ++wrong;

                // The bracket runs from 1 to 2400 without repeats and the multiplier is odd, so no
                // two rounds share a record. Thread 0 starts with the bytes 9E 37 79 B9.
                uint32_t bits = 0x9E3779B9u * static_cast<uint32_t>(t * kRounds + i + 1);
                unsigned char in[4] = {static_cast<unsigned char>(bits >> 24),
                                       static_cast<unsigned char>(bits >> 16),
                                       static_cast<unsigned char>(bits >> 8),
                                       static_cast<unsigned char>(bits)};
                android::VC1_SL_META meta;
                unsigned char out[36];
                android::dec_slm(&meta, in, 640 + t, 480 + i);
                android::enc_slm_bs(out, &meta);
                // Bytes 8 to 11 of the header carry the record again, and the width differs per
                // thread, so data leaking in from another thread would show.
                if (memcmp(out + 8, in, 4) != 0 || meta.horiz_size != 640 + t) ++wrong;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(wrong.load(), 0);
    std::vector<quendra_test::LogLine> lines = log.lines();
    // One miss in each of 8 * 300 rounds makes 2400 lines; a lost or doubled line changes the
    // count.
    EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kRounds));
    for (const quendra_test::LogLine& line : lines) {
        ASSERT_EQ(line.priority, ANDROID_LOG_ERROR);
        ASSERT_EQ(line.tag, "QuendraLib");
        ASSERT_EQ(line.text, "should not be here.");
    }
}

}  // namespace
