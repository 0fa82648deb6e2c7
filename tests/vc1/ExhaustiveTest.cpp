// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <quendra.h>
#include <string.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/Cores.h"
#include "vc1/StructCReference.h"

using android::dec_slm;
using android::enc_slm_bs;
using android::VC1_SL_META;

namespace {

// Every one of the 2^32 STRUCT_C values: dec_slm must agree field by field with the reference,
// and enc_slm_bs must give the four bytes back. The range is split over the machine's cores.
TEST(SequenceLayerExhaustive, EveryStructCValueRoundTrips) {
    const unsigned threads = quendra_test::usableCores();
    // Needs 64 bits, since 2^32 does not fit in a uint32_t. As it lies above every tested value,
    // it also stands for "no failure yet" in firstFailure.
    constexpr uint64_t kValues = uint64_t{1} << 32;
    std::atomic<uint64_t> failures{0};
    std::atomic<uint64_t> firstFailure{kValues};

    auto check = [&](uint64_t begin, uint64_t end) {
        uint64_t local = 0;
        for (uint64_t v = begin; v < end; ++v) {
            uint8_t in[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                             static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
            VC1_SL_META meta;
            uint8_t out[36];
            dec_slm(&meta, in, 720, 576);
            enc_slm_bs(out, &meta);
            if (memcmp(out + 8, in, 4) != 0 || !quendra_test::fieldsMatch(meta, in)) {
                // The range ascends, so only a worker's first failure can be its lowest. A failed
                // exchange reloads |seen|, and the loop ends once a smaller value stands.
                if (local++ == 0) {
                    uint64_t seen = firstFailure.load();
                    while (v < seen && !firstFailure.compare_exchange_weak(seen, v)) {
                    }
                }
            }
        }
        failures += local;
    };

    std::vector<std::thread> workers;
    // Multiplying before dividing leaves no gap: 3 threads start at 0, 1431655765 and 2863311530.
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back(check, kValues * t / threads, kValues * (t + 1) / threads);
    }
    for (std::thread& worker : workers) worker.join();

    EXPECT_EQ(failures.load(), 0u)
            << "first failing STRUCT_C: 0x" << std::hex << firstFailure.load();
}

}  // namespace
