#pragma once

#include <chrono>
#include <string>

namespace quendra_tool {

// The time past which the work on one file is given up, or none. Readers check it before each
// read and wait no longer than it leaves.
class Deadline {
  public:
    Deadline() = default;  // never
    static Deadline after(unsigned seconds) {
        Deadline deadline;
        deadline.mSeconds = seconds;
        deadline.mAt = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        deadline.mSet = true;
        return deadline;
    }

    bool passed() const { return mSet && std::chrono::steady_clock::now() >= mAt; }
    // What poll() may wait: -1 for ever, else the milliseconds left, rounded up.
    int pollTimeout() const {
        if (!mSet) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                mAt - std::chrono::steady_clock::now());
        return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000));
    }
    // The reason a file is given up: "gave up after 60 s".
    std::string reason() const { return "gave up after " + std::to_string(mSeconds) + " s"; }

  private:
    bool mSet = false;
    unsigned mSeconds = 0;
    std::chrono::steady_clock::time_point mAt;
};

}  // namespace quendra_tool
