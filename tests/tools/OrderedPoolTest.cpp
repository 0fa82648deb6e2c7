// The ordered pool that probe runs on: results in order, threads woken only for work they can
// take, and a worker's exception handed to the caller in order instead of ending the process.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "OrderedPool.h"

using quendra_tool::PoolWakeups;
using quendra_tool::runInOrder;

namespace {

// Some items take longer than others, so that they finish out of order.
void unevenWork(size_t i) {
    if (i % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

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
        // The pool counts an item handed over as it takes it for done(), just before the call:
        // a worker may start item handed + window - 1 while done() of the item before is yet to
        // begin.
        std::atomic<size_t> handed{0};
        std::atomic<size_t> pastWindow{0};
        std::vector<size_t> order;
        runInOrder<size_t>(
                c.count, c.threads, c.window,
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

// Many threads on many small items: a thread wakes once for each item it may take, never once
// for every item done anywhere (which, with 512 threads, would be hundreds of wakes an item).
TEST(OrderedPool, WakesAThreadOnlyForWorkItCanTake) {
    constexpr size_t kItems = 20000;
    constexpr unsigned kThreads = 512;
    PoolWakeups wakeups;
    size_t handed = 0;
    runInOrder<size_t>(
            kItems, kThreads, 4 * kThreads + 16, [](size_t i) { return i; },
            [&](size_t i, size_t) { EXPECT_EQ(i, handed++); }, &wakeups);
    EXPECT_EQ(handed, kItems);
    EXPECT_LE(wakeups.workers, kItems + kThreads) << "workers woke without work to take";
    EXPECT_LE(wakeups.printer, kItems) << "the caller woke for items it was not waiting for";
}

TEST(OrderedPool, AWorkersExceptionReachesTheCallerInOrder) {
    for (unsigned threads : {1u, 4u, 64u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        std::vector<size_t> handed;
        std::atomic<size_t> started{0};
        try {
            runInOrder<size_t>(
                    300, threads, 20,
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

TEST(OrderedPool, AnExceptionFromTheCallersSideStopsTheWorkers) {
    std::atomic<size_t> started{0};
    EXPECT_THROW(runInOrder<size_t>(
                         1000, 16, 32,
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
