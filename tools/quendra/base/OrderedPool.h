// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>

#include <condition_variable>
#include <exception>
#include <functional>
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

// A pool of threads that runs a job on each input and hands the results over in the inputs'
// order: run() calls job(input) for every input that next() gives (a std::optional that is
// empty at the end), on up to |threads| threads, and hands each result to done(index, output)
// on the caller's thread in the order next() gave the inputs, as soon as it and all before it
// are done.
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
template <typename Input, typename Output>
class OrderedPool {
  public:
    using Next = std::function<std::optional<Input>()>;
    using Job = std::function<Output(Input)>;
    using Done = std::function<void(size_t, Output)>;

    OrderedPool(unsigned threads, size_t window)
        : mThreads(threads), mWindow(window == 0 ? 1 : window), mRing(mWindow) {}
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;

    // Runs the pool once, over every input next() gives.
    void run(Next next, Job job, Done done) {
        mNext = std::move(next);
        mJob = std::move(job);
        mDone = std::move(done);
        startWorkers();
        try {
            handOverInOrder();
        } catch (...) {
            stopWorkers();
            throw;
        }
        stopWorkers();
    }

    const PoolWakeups& wakeups() const { return mWakeups; }

  private:
    struct Slot {
        std::optional<Output> output;
        std::exception_ptr error;
        bool ready = false;
    };

    // A result (or its exception) in input |index|'s place.
    void finish(size_t index, Slot&& slot) {
        std::lock_guard<std::mutex> lock(mMutex);
        Slot& target = mRing[index % mWindow];
        target.output = std::move(slot.output);
        target.error = slot.error;
        target.ready = true;
        if (index == mHanded) mReady.notify_one();
    }

    // Waits for room in the window, then takes the next input and its index: false when there
    // are no more, or the pool is stopping.
    bool take(std::optional<Input>* input, size_t* index) {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            while (!mStop && !mTotal && mReserved >= mHanded + mWindow) {
                mRoom.wait(lock);
                ++mWakeups.workers;
            }
            if (mStop || mTotal) return false;
            ++mReserved;
        }
        std::lock_guard<std::mutex> order(mProducer);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mStop || mTotal) return false;  // next() has said it has no more
        }
        std::exception_ptr error;
        try {
            *input = mNext();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mMutex);
        if (!*input && !error) {
            mTotal = mTaken;
            mReady.notify_one();
            mRoom.notify_all();
            return false;
        }
        *index = mTaken++;
        if (error) {
            // next() failed: the inputs end here, with its exception in this input's place.
            Slot& slot = mRing[*index % mWindow];
            slot.error = error;
            slot.ready = true;
            mTotal = mTaken;
            if (*index == mHanded) mReady.notify_one();
            mRoom.notify_all();
            return false;
        }
        return true;
    }

    // One input taken and its job done, its result in its place: false when there are no more.
    bool workOnce() {
        std::optional<Input> input;
        size_t index = 0;
        if (!take(&input, &index)) return false;
        Slot slot;
        try {
            slot.output.emplace(mJob(std::move(*input)));
        } catch (...) {
            slot.error = std::current_exception();
        }
        finish(index, std::move(slot));
        return true;
    }

    void startWorkers() {
        for (unsigned t = 0; t < mThreads; ++t) {
            try {
                mWorkers.emplace_back([this] {
                    while (workOnce()) {
                    }
                });
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the ones started do the work
            }
        }
    }

    void stopWorkers() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mRoom.notify_all();
        for (std::thread& worker : mWorkers) worker.join();
        mWorkers.clear();
    }

    // Result |index|, once it and every one before it are done; nothing when all are handed over.
    std::optional<Slot> awaitResult(size_t index) {
        std::unique_lock<std::mutex> lock(mMutex);
        Slot& slot = mRing[index % mWindow];
        while (!slot.ready && !(mTotal && index >= *mTotal)) {
            mReady.wait(lock);
            ++mWakeups.printer;
        }
        if (!slot.ready) return std::nullopt;
        Slot taken = std::move(slot);
        slot = Slot();
        ++mHanded;
        return taken;
    }

    // The caller's thread: each result to done() in order (doing the work itself where no worker
    // could be started), until all are handed over.
    void handOverInOrder() {
        for (size_t i = 0;; ++i) {
            if (mWorkers.empty() && !workOnce()) {
                std::lock_guard<std::mutex> lock(mMutex);
                if (!mRing[i % mWindow].ready) break;
            }
            std::optional<Slot> slot = awaitResult(i);
            if (!slot) break;
            mRoom.notify_one();  // one more input fits in the window
            if (slot->error) std::rethrow_exception(slot->error);
            mDone(i, std::move(*slot->output));
        }
    }

    const unsigned mThreads;
    const size_t mWindow;
    Next mNext;
    Job mJob;
    Done mDone;
    std::vector<std::thread> mWorkers;

    std::mutex mMutex;               // guards everything below but mNext's calls
    std::mutex mProducer;            // one call of next() at a time, in index order
    std::condition_variable mRoom;   // a worker may take the next input
    std::condition_variable mReady;  // the result the caller waits for is done
    std::vector<Slot> mRing;
    size_t mReserved = 0;          // inputs that workers have made room for
    size_t mHanded = 0;            // results handed to done()
    size_t mTaken = 0;             // inputs next() gave, under mProducer
    std::optional<size_t> mTotal;  // how many there were, once next() said so
    bool mStop = false;
    PoolWakeups mWakeups;
};

}  // namespace quendra_tool
