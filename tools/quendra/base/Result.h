// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quendra_tool {

// What kind of failure a reason tells of: what a script that runs the tool acts on. main maps
// each kind to its exit status (the table in quendra(1), EXIT STATUS).
enum class FailureKind {
    kNotDone,   // the work could not be done: an output not written, a deadline passed
    kUsage,     // the command line is wrong
    kBadInput,  // the input cannot be read as what it must be: missing, unreadable, damaged, cut
    kNotTaken,  // the input is sound, but not what the command takes: no WMV3 track, WVC1
};

// What a step whose caller decides gives back: a value, or the reason it could not be had, as
// one phrase that the caller puts into its own line ("No such file or directory", "\"0x\" is not
// a number (expected ...)"), and the kind of failure it is (bad input, unless said).
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : mValue(std::move(value)) {}
    static Result failure(const std::string& reason, FailureKind kind = FailureKind::kBadInput) {
        Result result;
        result.mReason = reason;
        result.mKind = kind;
        return result;
    }

    explicit operator bool() const { return mValue.has_value(); }
    const T& operator*() const { return *mValue; }
    T& operator*() { return *mValue; }
    const T* operator->() const { return &*mValue; }
    T* operator->() { return &*mValue; }
    const std::string& reason() const { return mReason; }
    FailureKind kind() const { return mKind; }

  private:
    Result() = default;
    std::optional<T> mValue;
    std::string mReason;
    FailureKind mKind = FailureKind::kBadInput;
};

// A step with nothing to give back but whether it was done.
template <>
class [[nodiscard]] Result<void> {
  public:
    static Result ok() { return Result(true); }
    static Result failure(std::string reason, FailureKind kind = FailureKind::kBadInput) {
        Result result(false);
        result.mReason = std::move(reason);
        result.mKind = kind;
        return result;
    }

    explicit operator bool() const { return mOk; }
    const std::string& reason() const { return mReason; }
    FailureKind kind() const { return mKind; }

  private:
    explicit Result(bool ok) : mOk(ok) {}
    bool mOk;
    std::string mReason;
    FailureKind mKind = FailureKind::kBadInput;
};

}  // namespace quendra_tool
