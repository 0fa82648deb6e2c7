// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quendra_tool {

// How often the pool's threads woke: a test's view of whether they wake only for work.
struct PoolWakeups {
    size_t workers = 0;  // a worker woke to take an item
    size_t printer = 0;  // the caller's thread woke for the next result in order
};

// Runs job(input) for every input that next() gives (a std::optional that is empty at the end),
// on up to |threads| threads, and hands each result to done(index, output) on the caller's thread
// in the order next() gave the inputs, as soon as it and all before it are done.
//
// Memory is bounded by |window|, however many inputs there are: no more than |window| inputs are
// taken ahead of done(), and their results wait in a ring of |window| slots. next() is called on
// the workers' threads, one call at a time, only when the window has room; a worker wakes only
// when there is room for it, and the caller's thread only when the result it waits for is done.
//
// A thread that cannot be started leaves fewer workers; when none can be, the caller's thread
// does the work itself, one input at a time.
//
// An exception thrown by next(), job() or done() reaches the caller in order: done() has seen
// every result before it, the workers are stopped and joined, and the exception is rethrown.
template <typename Output, typename Next, typename Job, typename Done>
void runInOrder(unsigned threads, size_t window, Next next, Job job, Done done,
                PoolWakeups* wakeups = nullptr) {
    using Input = typename std::decay_t<decltype(next())>::value_type;
    struct Slot {
        std::optional<Output> output;
        std::exception_ptr error;
        bool ready = false;
    };
    if (window == 0) window = 1;
    std::vector<Slot> ring(window);
    std::mutex mutex;               // guards everything below but next()
    std::mutex producer;            // one call of next() at a time, in index order
    std::condition_variable room;   // a worker may take the next input
    std::condition_variable ready;  // the result the caller waits for is done
    size_t reserved = 0;            // inputs that workers have made room for
    size_t handed = 0;              // results handed to done()
    size_t taken = 0;               // inputs next() gave, under |producer|
    std::optional<size_t> total;    // how many there were, once next() said so
    bool stop = false;
    PoolWakeups counted;

    auto finishSlot = [&](size_t i, Slot&& slot) {
        std::lock_guard<std::mutex> lock(mutex);
        Slot& target = ring[i % window];
        target.output = std::move(slot.output);
        target.error = slot.error;
        target.ready = true;
        if (i == handed) ready.notify_one();
    };
    // Takes the next input: false when there are no more, or the pool is stopping.
    auto take = [&](std::optional<Input>* input, size_t* index) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (!stop && !total && reserved >= handed + window) {
                room.wait(lock);
                ++counted.workers;
            }
            if (stop || total) return false;
            ++reserved;
        }
        std::lock_guard<std::mutex> order(producer);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stop || total) return false;  // next() has said it has no more
        }
        std::exception_ptr error;
        try {
            *input = next();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (!*input && !error) {
            total = taken;
            ready.notify_one();
            room.notify_all();
            return false;
        }
        *index = taken++;
        if (error) {
            // next() failed: the inputs end here, with its exception in this input's place.
            Slot& slot = ring[*index % window];
            slot.error = error;
            slot.ready = true;
            total = taken;
            if (*index == handed) ready.notify_one();
            room.notify_all();
            return false;
        }
        return true;
    };
    auto work = [&] {
        std::optional<Input> input;
        size_t index = 0;
        while (take(&input, &index)) {
            Slot slot;
            try {
                slot.output.emplace(job(std::move(*input)));
            } catch (...) {
                slot.error = std::current_exception();
            }
            finishSlot(index, std::move(slot));
        }
    };

    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones started do the work
        }
    }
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
        for (size_t i = 0;; ++i) {
            if (workers.empty()) {
                // Not one thread could be started: this one takes each input in turn.
                std::optional<Input> input;
                size_t index = 0;
                if (!take(&input, &index)) {
                    std::lock_guard<std::mutex> lock(mutex);
                    if (!ring[i % window].ready) break;
                } else {
                    Slot slot;
                    slot.output.emplace(job(std::move(*input)));
                    finishSlot(index, std::move(slot));
                }
            }
            Slot slot;
            {
                std::unique_lock<std::mutex> lock(mutex);
                while (!ring[i % window].ready && !(total && i >= *total)) {
                    ready.wait(lock);
                    ++counted.printer;
                }
                if (!ring[i % window].ready) break;  // all handed over
                slot = std::move(ring[i % window]);
                ring[i % window] = Slot();
                ++handed;
            }
            room.notify_one();  // one more input fits in the window
            if (slot.error) std::rethrow_exception(slot.error);
            done(i, std::move(*slot.output));
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace quendra_tool
