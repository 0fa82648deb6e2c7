#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quendra_tool {

// What a step whose caller decides gives back: a value, or the reason it could not be had, as
// one phrase that the caller puts into its own line ("No such file or directory", "\"0x\" is not
// a number (expected ...)").
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : mValue(std::move(value)) {}
    static Result failure(const std::string& reason) {
        Result result;
        result.mReason = reason;
        return result;
    }

    explicit operator bool() const { return mValue.has_value(); }
    const T& operator*() const { return *mValue; }
    T& operator*() { return *mValue; }
    const T* operator->() const { return &*mValue; }
    const std::string& reason() const { return mReason; }

  private:
    Result() = default;
    std::optional<T> mValue;
    std::string mReason;
};

// A step with nothing to give back but whether it was done.
template <>
class [[nodiscard]] Result<void> {
  public:
    static Result ok() { return Result(true); }
    static Result failure(std::string reason) {
        Result result(false);
        result.mReason = std::move(reason);
        return result;
    }

    explicit operator bool() const { return mOk; }
    const std::string& reason() const { return mReason; }

  private:
    explicit Result(bool ok) : mOk(ok) {}
    bool mOk;
    std::string mReason;
};

}  // namespace quendra_tool
