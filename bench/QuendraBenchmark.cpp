// SPDX-License-Identifier: Apache-2.0
// Benchmarks of the library's hot paths beside the usual alternatives, written here as
// references. Run through bench/run, which prints the ratios that matter; absolute times on a
// shared machine say little.
#include <LiblogLogger.h>
#include <android-base/properties.h>
#include <benchmark/benchmark.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <quendra.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchmarkRun.h"
#include "support/CodecId.h"
#include "support/DivX.h"
#include "support/HostRoot.h"
#include "support/KnownMappings.h"

using android::MEDIA_MIMETYPE_UNKNOWN;

namespace {

// Holds the address of the constant's variable rather than its text, so a lookup follows the
// pointer at the time of the call and sees the value the constant has then.
struct Entry {
    uint32_t id;
    const char** constant;
};

// The table in the order it is written down, as a RIFF tag list is kept.
const std::vector<Entry>& tagList() {
    // Built once, on the first call, and shared by the references below. A row that lists several
    // identifiers gives one entry for each, all with the same constant.
    static const std::vector<Entry> list = [] {
        std::vector<Entry> entries;
        for (const quendra_test::Mapping& row : quendra_test::knownMappings()) {
            for (const quendra_test::CodecId& id : row.ids)
                entries.push_back({id.value, row.constant});
        }
        return entries;
    }();
    return list;
}

// The identifiers come from the tag list itself, so each reference finds every one of them. The
// shuffle keeps neighbours in the table from being asked for in table order.
const std::vector<uint32_t>& shuffledIds() {
    static const std::vector<uint32_t> ids = [] {
        std::vector<uint32_t> all;
        for (const Entry& e : tagList()) all.push_back(e.id);
        // A fixed seed gives the same order in each run with the same standard library, so two
        // runs time the same sequence.
        std::shuffle(all.begin(), all.end(), std::mt19937(148));
        return all;
    }();
    return ids;
}

// The references. Each is a call, as the library's lookup is, and each reads the constant's
// current value, as the library does.

__attribute__((noinline)) const char* linearScan(uint32_t id) {
    for (const Entry& e : tagList()) {
        if (e.id == id) return *e.constant;
    }
    return MEDIA_MIMETYPE_UNKNOWN;
}

__attribute__((noinline)) const char* hashMap(uint32_t id) {
    static const std::unordered_map<uint32_t, const char**> map = [] {
        std::unordered_map<uint32_t, const char**> m;
        // emplace keeps the first entry of an identifier seen twice, the one linearScan would
        // return as well.
        for (const Entry& e : tagList()) m.emplace(e.id, e.constant);
        return m;
    }();
    auto it = map.find(id);
    return it == map.end() ? MEDIA_MIMETYPE_UNKNOWN : *it->second;
}

__attribute__((noinline)) const char* binarySearch(uint32_t id) {
    // A sorted copy, since lower_bound needs its range ordered by the key it compares; tagList
    // keeps its own order for the linear scan.
    static const std::vector<Entry> sorted = [] {
        std::vector<Entry> v = tagList();
        std::sort(v.begin(), v.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
        return v;
    }();
    auto it = std::lower_bound(sorted.begin(), sorted.end(), id,
                               [](const Entry& e, uint32_t key) { return e.id < key; });
    // lower_bound gives the first entry not below the identifier, which for an unknown one is a
    // larger entry or the end. The end is tested first because it must not be dereferenced.
    return it != sorted.end() && it->id == id ? *it->constant : MEDIA_MIMETYPE_UNKNOWN;
}

// A multiplicative hash with no collisions over the known identifiers: one multiply, one shift,
// one compare. The practical floor for a lookup by value.
struct PerfectHash {
    static constexpr unsigned kBits = 10;
    uint32_t multiplier = 0;
    std::vector<Entry> slots = std::vector<Entry>(1u << kBits, Entry{0, nullptr});

    // Tries multipliers until each identifier has a slot to itself. The tag list must hold no
    // identifier twice: equal ones share a slot under any multiplier, and the loop would not end.
    PerfectHash() {
        std::mt19937 rng(421);
        for (;;) {
            // An odd multiplier maps 32-bit values one to one, so two identifiers can meet only
            // through the bits the shift drops.
            multiplier = rng() | 1;
            // Clears what the attempt before left behind, which would otherwise count as clashes.
            std::fill(slots.begin(), slots.end(), Entry{0, nullptr});
            bool clash = false;
            for (const Entry& e : tagList()) {
                Entry& slot = slots[slotOf(e.id)];
                // A null constant marks a free slot; the identifier cannot, since 0 is a possible
                // value.
                if (slot.constant) {
                    clash = true;
                    break;
                }
                slot = e;
            }
            if (!clash) return;
        }
    }
    // The product wraps at 32 bits and the shift by 22 keeps its top ten, an index from 0 to 1023.
    // With a multiplier of 5, 0x40000000 wraps to 0x40000000 again and gives slot 256.
    uint32_t slotOf(uint32_t id) const { return (id * multiplier) >> (32 - kBits); }
};

__attribute__((noinline)) const char* perfectHash(uint32_t id) {
    static const PerfectHash hash;
    const Entry& slot = hash.slots[hash.slotOf(id)];
    // An unknown identifier lands in some slot too, hence the compare. The null test also covers
    // identifier 0, which equals the identifier of a free slot.
    return slot.constant && slot.id == id ? *slot.constant : MEDIA_MIMETYPE_UNKNOWN;
}

// The lookup is a template argument, so each instance calls its function directly and not through
// a pointer read at run time.
template <const char* (*kLookup)(uint32_t)>
void BM_ShuffledHits(benchmark::State& state) {
    // Fetched ahead of the loop, so building the tag list and shuffling it are not timed.
    const std::vector<uint32_t>& ids = shuffledIds();
    for (auto _ : state) {
        for (uint32_t id : ids) benchmark::DoNotOptimize(kLookup(id));
    }
    // Counts lookups, not passes over the list, which lets RatioReporter set this beside
    // benchmarks that do one lookup an iteration.
    state.SetItemsProcessed(state.iterations() * ids.size());
}
// The names given here and below are the keys printRatios looks up; a name changed in one place
// only turns its ratio into n/a.
BENCHMARK_TEMPLATE(BM_ShuffledHits, android::FourCC2MIME)->Name("mime/shuffled/switch");
BENCHMARK_TEMPLATE(BM_ShuffledHits, linearScan)->Name("mime/shuffled/linear_scan");
BENCHMARK_TEMPLATE(BM_ShuffledHits, hashMap)->Name("mime/shuffled/unordered_map");
BENCHMARK_TEMPLATE(BM_ShuffledHits, binarySearch)->Name("mime/shuffled/binary_search");
BENCHMARK_TEMPLATE(BM_ShuffledHits, perfectHash)->Name("mime/shuffled/perfect_hash");

void BM_RepeatedHit(benchmark::State& state) {
    uint32_t id = quendra_test::CodecId("WMV3").value;
    for (auto _ : state) {
        // Makes the compiler take the identifier as possibly changed, so the lookup is neither
        // moved out of the loop nor worked out ahead.
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(android::FourCC2MIME(id));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RepeatedHit)->Name("mime/repeated/switch");

void silentLogger(const quendra_liblog::Line&) {}

void BM_Miss(benchmark::State& state) {
    // A miss logs an error line, and writing it would outweigh the lookup being timed.
    quendra_liblog::setLogger<silentLogger>();
    uint32_t id = 0x0164;
    for (auto _ : state) {
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(android::FourCC2MIME(id));
    }
    // The logger outlives this function, so without this line the benchmarks that follow would run
    // silenced.
    quendra_liblog::setStderrLogger();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Miss)->Name("mime/miss_silenced_log/switch");

// The DivX decision: the cheap path, a property verdict, and the marker probe beside a bare
// open and close of the same file.
struct DivXSetup {
    // The property outlives the object, so each DivX benchmark sets its own here and relies on
    // nothing from the one before.
    DivXSetup(const char* property, bool marker) {
        root.setFile(quendra_test::kMarkerInRoot, marker);
        android::base::SetProperty(quendra_test::kDisableDivxProperty, property);
        markerPath = root.path() + quendra_test::kMarkerPath;
    }
    quendra_test::HostRoot root;
    std::string markerPath;
};

// The marker file is there in all three cases; they differ only in identifier and property. The
// setup is done before the loop and is not timed.
void BM_DivX(benchmark::State& state, uint32_t id, const char* property) {
    DivXSetup setup(property, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(id);
        benchmark::DoNotOptimize(android::isDivXSupported(id));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_DivX, not_divx, quendra_test::CodecId("XVID").value, "")
        ->Name("divx/not_divx");
BENCHMARK_CAPTURE(BM_DivX, property_verdict, quendra_test::CodecId("DIVX").value, "True")
        ->Name("divx/property_verdict");
BENCHMARK_CAPTURE(BM_DivX, marker_probe, quendra_test::CodecId("DIVX").value, "")
        ->Name("divx/marker_probe");

void BM_BareOpenClose(benchmark::State& state) {
    DivXSetup setup("", true);
    for (auto _ : state) {
        FILE* f = fopen(setup.markerPath.c_str(), "rb");
        // fclose must not be given the null pointer of a failed open.
        if (f) fclose(f);
        benchmark::DoNotOptimize(f);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareOpenClose)->Name("divx/bare_fopen_fclose");

// dec_slm then enc_slm_bs, beside the same work written out with shifts and masks.
__attribute__((noinline)) void handDecode(android::VC1_SL_META* m, const unsigned char* d, int w,
                                          int h) {
    // The four input bytes carry no frame count, so the field gets the largest 24-bit value, which
    // handEncode writes as three bytes of 0xFF.
    m->num_frames = 0xFFFFFF;
    m->vert_size = h;
    m->horiz_size = w;
    m->profile = d[0] >> 4;
    m->frmrtq_postproc = (d[0] >> 1) & 7;
    // The five bits straddle two bytes: the lowest of d[0] is the top one, the upper half of d[1]
    // the other four. 0x4F then 0xF9 gives 16 + 15 = 31.
    m->bitrtq_postproc = (d[0] & 1) << 4 | d[1] >> 4;
    m->loopfilter = (d[1] >> 3) & 1;
    m->reserved3 = (d[1] >> 2) & 1;
    m->multires = (d[1] >> 1) & 1;
    m->reserved4 = d[1] & 1;
    m->fastuvmc = d[2] >> 7;
    m->extended_mv = (d[2] >> 6) & 1;
    m->dquant = (d[2] >> 4) & 3;
    m->vstransform = (d[2] >> 3) & 1;
    m->reserved5 = (d[2] >> 2) & 1;
    m->overlap = (d[2] >> 1) & 1;
    m->syncmarker = d[2] & 1;
    m->rangered = d[3] >> 7;
    m->maxbframes = (d[3] >> 4) & 7;
    m->quantizer = (d[3] >> 2) & 3;
    m->finterpflag = (d[3] >> 1) & 1;
    m->reserved6 = d[3] & 1;
}

__attribute__((noinline)) void handEncode(unsigned char* o, const android::VC1_SL_META* m) {
    // Bytes 24 to 35 are not written again below and stay zero.
    memset(o, 0, 36);
    // Lowest byte first whatever the host's order; storing to an unsigned char drops the higher
    // bits. 640, which is 0x280, becomes 80 02 00 00.
    auto le32 = [](unsigned char* p, uint32_t v) {
        p[0] = v, p[1] = v >> 8, p[2] = v >> 16, p[3] = v >> 24;
    };
    uint32_t n = m->num_frames;
    o[0] = n, o[1] = n >> 8, o[2] = n >> 16, o[3] = 0xC5;
    le32(o + 4, 4);
    // Each field is masked before it is shifted, so a value too wide cannot spill into its
    // neighbour. bitrtq_postproc is split as handDecode joins it: 31 puts 1 in the lowest bit here
    // and 0xF0 in the next byte.
    o[8] = (m->profile & 15) << 4 | (m->frmrtq_postproc & 7) << 1 | (m->bitrtq_postproc >> 4 & 1);
    o[9] = (m->bitrtq_postproc & 15) << 4 | (m->loopfilter & 1) << 3 | (m->reserved3 & 1) << 2 |
           (m->multires & 1) << 1 | (m->reserved4 & 1);
    o[10] = (m->fastuvmc & 1) << 7 | (m->extended_mv & 1) << 6 | (m->dquant & 3) << 4 |
            (m->vstransform & 1) << 3 | (m->reserved5 & 1) << 2 | (m->overlap & 1) << 1 |
            (m->syncmarker & 1);
    o[11] = (m->rangered & 1) << 7 | (m->maxbframes & 7) << 4 | (m->quantizer & 3) << 2 |
            (m->finterpflag & 1) << 1 | (m->reserved6 & 1);
    // The height goes before the width.
    le32(o + 12, m->vert_size);
    le32(o + 16, m->horiz_size);
    le32(o + 20, 12);
}

// The choice is a compile-time constant, so no branch between the two sides is left in the timed
// loop.
template <bool kLibrary>
void BM_Vc1Pair(benchmark::State& state) {
    android::VC1_SL_META meta;
    unsigned char header[36];
    uint32_t bits = 0x4FF91A11;
    for (auto _ : state) {
        // A new input each iteration, the same sequence for both sides. The step costs both the
        // same, which draws their ratio a little towards 1.
        bits = bits * 1664525u + 1013904223u;
        unsigned char in[4] = {
                static_cast<unsigned char>(bits >> 24), static_cast<unsigned char>(bits >> 16),
                static_cast<unsigned char>(bits >> 8), static_cast<unsigned char>(bits)};
        if (kLibrary) {
            android::dec_slm(&meta, in, 640, 480);
            android::enc_slm_bs(header, &meta);
        } else {
            handDecode(&meta, in, 640, 480);
            handEncode(header, &meta);
        }
        benchmark::DoNotOptimize(header);
        // Has the compiler treat memory as read here, so the header's stores cannot be dropped as
        // unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_Vc1Pair, true)->Name("vc1/dec_enc/library");
BENCHMARK_TEMPLATE(BM_Vc1Pair, false)->Name("vc1/dec_enc/hand_written");

// Keeps each benchmark's time per item (the median where repetitions were asked for), then
// prints the ratios with their aims.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Colour codes go to a terminal only, not into a pipe or a file.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Of the aggregates only the median is kept; a standard deviation, say, is no time per
            // item. Single repetitions pass as well, and the median, reported after them under the
            // same name, overwrites theirs.
            if (runHasNoTimes(run) ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) {
                continue;
            }
            auto items = run.counters.find("items_per_second");
            // Without a count of items there is no time per item, and a rate of zero would be
            // divided by below.
            if (items == run.counters.end() || items->second.value <= 0) continue;
            // 200 million items a second is 1e9 / 2e8 = 5 ns an item. function_name leaves out the
            // suffixes the library adds for arguments and settings, so the key is the plain
            // registered name.
            mNsPerItem[run.run_name.function_name] = 1e9 / items->second.value;
        }
    }

    void printRatios() const {
        struct Ratio {
            const char* what;
            const char* numerator;
            const char* denominator;
            double aim;  // >0: at least this, <0: at most -aim, 0: for information
        };
        const Ratio ratios[] = {
                {"linear scan / switch, shuffled hits", "mime/shuffled/linear_scan",
                 "mime/shuffled/switch", 3.0},
                {"switch / unordered_map, shuffled hits", "mime/shuffled/switch",
                 "mime/shuffled/unordered_map", -1.0},
                {"switch / binary search, shuffled hits", "mime/shuffled/switch",
                 "mime/shuffled/binary_search", 0},
                {"switch / perfect hash, shuffled hits", "mime/shuffled/switch",
                 "mime/shuffled/perfect_hash", 0},
                {"switch shuffled / switch repeated", "mime/shuffled/switch",
                 "mime/repeated/switch", 0},
                {"miss (silenced log) / hit, repeated", "mime/miss_silenced_log/switch",
                 "mime/repeated/switch", 0},
                {"marker probe / bare fopen+fclose", "divx/marker_probe", "divx/bare_fopen_fclose",
                 -1.2},
                {"property verdict / not DivX", "divx/property_verdict", "divx/not_divx", 0},
                {"dec_slm+enc_slm_bs / hand-written", "vc1/dec_enc/library",
                 "vc1/dec_enc/hand_written", -1.5},
        };
        printf("\n%-40s %8s  %s\n", "ratio (time per item)", "value", "aim");
        for (const Ratio& r : ratios) {
            auto n = mNsPerItem.find(r.numerator), d = mNsPerItem.find(r.denominator);
            // Either side is absent when a filter left its benchmark out or it ended without
            // times.
            if (n == mNsPerItem.end() || d == mNsPerItem.end()) {
                printf("%-40s %8s\n", r.what, "n/a");
                continue;
            }
            // Above 1 the numerator is the slower: 15 ns over 5 ns prints 3.00 and just meets an
            // aim of 3.0.
            double value = n->second / d->second;
            std::string aim = "-";
            // to_string gives 3.000000, of which three characters are kept: enough for an aim
            // below 10 with one decimal.
            if (r.aim > 0)
                aim = ">= " + std::to_string(r.aim).substr(0, 3) +
                      (value >= r.aim ? "  met" : "  MISSED");
            // The sign only marks an upper limit, so -1.2 is shown and compared as 1.2. The
            // unrounded value is compared: 1.204 prints as 1.20 and is still missed.
            if (r.aim < 0)
                aim = "<= " + std::to_string(-r.aim).substr(0, 3) +
                      (value <= -r.aim ? "  met" : "  MISSED");
            printf("%-40s %8.2f  %s\n", r.what, value, aim.c_str());
        }
    }

  private:
    std::map<std::string, double> mNsPerItem;
};

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv, so what is left for the next check is what it did
    // not know.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Has to follow the run, which fills the reporter's times.
    reporter.printRatios();
    benchmark::Shutdown();
    // A missed aim shows in the printed table only and does not change the exit status.
    return 0;
}
