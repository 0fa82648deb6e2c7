// SPDX-License-Identifier: Apache-2.0
#pragma once

// What differs between the Google Benchmark versions a host may have in a reporter's view of a
// run: 1.8 replaced error_occurred with skipped, which a run skipped with a message sets too.
// The build tells which this one has (QUENDRA_BENCHMARK_RUN_SKIPPED).

#include <benchmark/benchmark.h>

// Whether |run| ended without times: failed, or skipped before it was measured.
inline bool runHasNoTimes(const benchmark::BenchmarkReporter::Run& run) {
#if QUENDRA_BENCHMARK_RUN_SKIPPED
    return run.skipped != benchmark::internal::NotSkipped;
#else
    return run.error_occurred;
#endif
}
