// SPDX-License-Identifier: Apache-2.0
// The ordered pool that probe runs on: results in order, threads woken only for work they can
// take, memory bounded by the window however many inputs come, and an exception handed to the
// caller in order instead of ending the process.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OrderedPool.h"

using quendra_tool::OrderedPool;
using quendra_tool::PoolWakeups;

namespace {

// next() over 0 .. count - 1.
auto upTo(size_t count) {
    return [count, i = size_t{0}]() mutable -> std::optional<size_t> {
        if (i == count) return std::nullopt;
        return i++;
    };
}

// Some items take longer than others, so that they finish out of order.
void unevenWork(size_t i) {
    if (i % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// A result that counts how many of its kind are alive: what the pool holds at once.
struct Counted {
    explicit Counted(size_t v, std::atomic<size_t>* alive, std::atomic<size_t>* peak)
        : value(v), mAlive(alive), mPeak(peak) {
        note(+1);
    }
    Counted(Counted&& other) noexcept
        : value(other.value), mAlive(other.mAlive), mPeak(other.mPeak) {
        note(+1);
    }
    Counted& operator=(Counted&& other) noexcept {
        value = other.value;  // both stay alive: the count is unchanged
        return *this;
    }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    ~Counted() { note(-1); }

    size_t value;

  private:
    void note(int change) {
        const size_t now = (*mAlive += static_cast<size_t>(change));
        size_t seen = mPeak->load();
        while (now > seen && !mPeak->compare_exchange_weak(seen, now)) {
        }
    }
    std::atomic<size_t>* mAlive;
    std::atomic<size_t>* mPeak;
};

TEST(OrderedPool, HandsResultsOverInOrderAndNeverRunsPastTheWindow) {
    struct Case {
        size_t count;
        unsigned threads;
        size_t window;
    };
    for (const Case& c : {Case{0, 4, 8}, Case{1, 4, 8}, Case{500, 1, 1}, Case{500, 8, 3},
                          Case{2000, 64, 272}, Case{50, 512, 2064}}) {
        SCOPED_TRACE(std::to_string(c.count) + " items, " + std::to_string(c.threads) +
                     " threads, window " + std::to_string(c.window));
        // An input is handed over as the caller takes its result for done(), just before the
        // call: a worker may take input handed + window - 1 while done() of the one before is
        // yet to begin.
        std::atomic<size_t> handed{0};
        std::atomic<size_t> pastWindow{0};
        std::vector<size_t> order;
        OrderedPool<size_t, size_t>(c.threads, c.window)
                .run(
                        upTo(c.count),
                        [&](size_t i) {
                            if (i > handed.load() + c.window) ++pastWindow;
                            unevenWork(i);
                            return i * 3;
                        },
                        [&](size_t i, size_t result) {
                            ++handed;
                            EXPECT_EQ(result, i * 3);
                            order.push_back(i);
                        });
        ASSERT_EQ(order.size(), c.count);
        for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
        EXPECT_EQ(pastWindow.load(), 0u);
    }
}

// However many inputs come, the results alive at once stay within the window (plus the one the
// caller holds and the ones workers are making): the ring holds a slot per window place, not per
// input.
TEST(OrderedPool, HoldsNoMoreResultsThanItsWindow) {
    constexpr size_t kItems = 50000;
    constexpr unsigned kThreads = 8;
    constexpr size_t kWindow = 40;
    std::atomic<size_t> alive{0}, peak{0};
    size_t handed = 0;
    OrderedPool<size_t, Counted>(kThreads, kWindow)
            .run(
                    upTo(kItems),
                    [&](size_t i) {
                        unevenWork(i);
                        return Counted(i, &alive, &peak);
                    },
                    [&](size_t i, Counted result) {
                        EXPECT_EQ(result.value, i);
                        ++handed;
                    });
    EXPECT_EQ(handed, kItems);
    EXPECT_EQ(alive.load(), 0u);
    EXPECT_LE(peak.load(), kWindow + 2 * kThreads + 2);
}

// Many threads on many small items: a thread wakes once for each item it may take, never once
// for every item done anywhere (which, with 512 threads, would be hundreds of wakes an item).
TEST(OrderedPool, WakesAThreadOnlyForWorkItCanTake) {
    constexpr size_t kItems = 20000;
    constexpr unsigned kThreads = 512;
    size_t handed = 0;
    OrderedPool<size_t, size_t> pool(kThreads, 4 * kThreads + 16);
    pool.run(
            upTo(kItems), [](size_t i) { return i; },
            [&](size_t i, size_t) { EXPECT_EQ(i, handed++); });
    const PoolWakeups& wakeups = pool.wakeups();
    EXPECT_EQ(handed, kItems);
    EXPECT_LE(wakeups.workers, kItems + kThreads) << "workers woke without work to take";
    EXPECT_LE(wakeups.printer, kItems) << "the caller woke for items it was not waiting for";
}

// Inputs that come slowly (a walk of a large folder, files handed over one by one) do not hold
// up the results already done: each is handed over before the next input exists.
TEST(OrderedPool, ResultsComeOutWhileTheInputsAreStillComing) {
    std::atomic<size_t> produced{0};
    std::atomic<size_t> handed{0};
    std::vector<size_t> producedWhenHanded;
    OrderedPool<size_t, size_t>(4, 16).run(
            [&, i = size_t{0}]() mutable -> std::optional<size_t> {
                if (i == 20) return std::nullopt;
                // Input i waits for result i - 2 to be handed over.
                for (int spin = 0; spin < 2000 && i >= 2 && handed.load() + 2 <= i; ++spin) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                ++produced;
                return i++;
            },
            [](size_t i) { return i; },
            [&](size_t, size_t) {
                producedWhenHanded.push_back(produced.load());
                ++handed;
            });
    ASSERT_EQ(producedWhenHanded.size(), 20u);
    for (size_t i = 0; i + 2 < producedWhenHanded.size(); ++i) {
        EXPECT_LE(producedWhenHanded[i], i + 3) << "result " << i << " waited for later inputs";
    }
}

TEST(OrderedPool, AWorkersExceptionReachesTheCallerInOrder) {
    for (unsigned threads : {1u, 4u, 64u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<size_t> handed;
        std::atomic<size_t> started{0};
        try {
            OrderedPool<size_t, size_t>(threads, 20)
                    .run(
                            upTo(300),
                            [&](size_t i) {
                                ++started;
                                unevenWork(i);
                                if (i == 117 || i == 250)
                                    throw std::runtime_error("item " + std::to_string(i));
                                return i;
                            },
                            [&](size_t i, size_t) { handed.push_back(i); });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "item 117")
                    << "the first in order, not the first thrown";
        }
        ASSERT_EQ(handed.size(), 117u) << "every item before the failed one, and none after";
        for (size_t i = 0; i < handed.size(); ++i) EXPECT_EQ(handed[i], i);
        // Items 0 to 117 taken for the caller, and the window of 20 after them.
        EXPECT_LE(started.load(), 117u + 1u + 20u) << "workers stopped within the window";
    }
}

TEST(OrderedPool, AnExceptionFromTheInputsEndsThemInOrder) {
    std::vector<size_t> handed;
    try {
        OrderedPool<size_t, size_t>(8, 16).run(
                [i = size_t{0}]() mutable -> std::optional<size_t> {
                    if (i == 40) throw std::runtime_error("the walk failed");
                    return i++;
                },
                [](size_t i) {
                    unevenWork(i);
                    return i;
                },
                [&](size_t i, size_t) { handed.push_back(i); });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "the walk failed");
    }
    ASSERT_EQ(handed.size(), 40u) << "every result before the failed input";
    for (size_t i = 0; i < handed.size(); ++i) EXPECT_EQ(handed[i], i);
}

TEST(OrderedPool, AnExceptionFromTheCallersSideStopsTheWorkers) {
    std::atomic<size_t> started{0};
    using Pool = OrderedPool<size_t, size_t>;
    EXPECT_THROW(Pool(16, 32).run(
                         upTo(1000),
                         [&](size_t i) {
                             ++started;
                             return i;
                         },
                         [](size_t i, size_t) {
                             if (i == 10) throw std::runtime_error("standard output is gone");
                         }),
                 std::runtime_error);
    EXPECT_LE(started.load(), 11u + 32u) << "workers stopped within the window";
}

}  // namespace
