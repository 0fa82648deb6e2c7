// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <chrono>
#include <string>

namespace quendra_tool {

// The time past which the work on one file is given up, or none. Readers check it before each
// read and wait no longer than it leaves.
class Deadline {
  public:
    Deadline() = default;  // never
    static Deadline after(unsigned seconds) { return after(std::chrono::seconds(seconds)); }
    static Deadline after(std::chrono::milliseconds time) {
        Deadline deadline;
        deadline.mTime = time;
        deadline.mAt = std::chrono::steady_clock::now() + time;
        deadline.mSet = true;
        return deadline;
    }
    // A limit a command was given (--timeout), in milliseconds: 0 is none.
    static Deadline fromTimeout(uint64_t milliseconds) {
        if (milliseconds == 0) return Deadline();
        return after(std::chrono::milliseconds(milliseconds));
    }

    bool passed() const { return mSet && std::chrono::steady_clock::now() >= mAt; }
    // What poll() may wait: -1 for ever, else the milliseconds left, rounded up.
    int pollTimeout() const {
        if (!mSet) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                mAt - std::chrono::steady_clock::now());
        return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60000));
    }
    // The reason a file is given up: "gave up after 60 s", "gave up after 1.5 s".
    std::string reason() const {
        std::string seconds = std::to_string(mTime.count() / 1000);
        if (const long long rest = mTime.count() % 1000; rest != 0) {
            std::string digits = std::to_string(1000 + rest).substr(1);  // "050"
            digits.erase(digits.find_last_not_of('0') + 1);
            seconds += "." + digits;
        }
        return "gave up after " + seconds + " s";
    }

  private:
    bool mSet = false;
    std::chrono::milliseconds mTime{0};
    std::chrono::steady_clock::time_point mAt;
};

}  // namespace quendra_tool
