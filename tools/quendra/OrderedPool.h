#pragma once

#include <stddef.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quendra_tool {

// How often the pool's threads woke: a test's view of whether they wake only for work.
struct PoolWakeups {
    size_t workers = 0;  // a worker woke to take an item
    size_t printer = 0;  // the caller's thread woke for the next result in order
};

// Runs job(i) for every i below |count| on up to |threads| threads, and hands each result to
// done(i, result) on the caller's thread in the order of i, as soon as it and all before it are
// done. Workers run at most |window| items ahead of done(), so memory stays bounded however many
// items there are. A worker wakes only when the window has room for it, and the caller's thread
// only when the item it waits for is done.
//
// An exception thrown by job(i) reaches the caller in order: done() has seen every item before
// i, the workers are stopped and joined, and the exception is rethrown. So is one thrown by
// done().
template <typename Result, typename Job, typename Done>
void runInOrder(size_t count, unsigned threads, size_t window, Job job, Done done,
                PoolWakeups* wakeups = nullptr) {
    struct Slot {
        std::optional<Result> result;
        std::exception_ptr error;
        bool ready = false;
    };
    std::vector<Slot> slots(count);
    std::mutex mutex;
    std::condition_variable room;   // a worker may take the next item
    std::condition_variable ready;  // the item the caller waits for is done
    size_t next = 0;                // the next item to take
    size_t handed = 0;              // items handed to done()
    bool stop = false;
    PoolWakeups counted;

    auto work = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            while (!stop && next < count && next >= handed + window) {
                room.wait(lock);
                ++counted.workers;
            }
            if (stop || next >= count) return;
            const size_t i = next++;
            lock.unlock();
            Slot slot;
            try {
                slot.result.emplace(job(i));
            } catch (...) {
                slot.error = std::current_exception();
            }
            lock.lock();
            slots[i].result = std::move(slot.result);
            slots[i].error = slot.error;
            slots[i].ready = true;
            if (i == handed) ready.notify_one();
        }
    };

    std::vector<std::thread> workers;
    const size_t started = threads < count ? threads : count;
    for (size_t t = 0; t < started; ++t) workers.emplace_back(work);
    auto finish = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        room.notify_all();
        for (std::thread& worker : workers) worker.join();
        if (wakeups != nullptr) *wakeups = counted;
    };

    try {
        for (size_t i = 0; i < count; ++i) {
            Slot slot;
            {
                std::unique_lock<std::mutex> lock(mutex);
                while (!slots[i].ready) {
                    ready.wait(lock);
                    ++counted.printer;
                }
                slot = std::move(slots[i]);
                slots[i] = Slot();
                ++handed;
            }
            room.notify_one();  // one more item fits in the window
            if (slot.error) std::rethrow_exception(slot.error);
            done(i, std::move(*slot.result));
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace quendra_tool
