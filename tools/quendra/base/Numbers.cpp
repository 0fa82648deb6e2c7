// SPDX-License-Identifier: Apache-2.0
#include "Numbers.h"

#include <math.h>

#include <charconv>
#include <system_error>

#include "Text.h"

namespace quendra_tool {
namespace {

// Parses typed text into unsigned numbers, accepting it only when the whole text matches. The
// integer parsers share parseAll(), which tells text that is no number from a value that does not
// fit; parseNumber() alone words the two differently. parseSeconds() converts through a double
// instead. Each refusal is a Result failure that quotes the text.
enum class Parsed { kOk, kNotANumber, kTooLarge };

// The whole of |digits| in |base|: from_chars takes no sign, no blank and no prefix, and says
// when a value does not fit rather than wrapping it.
template <typename T>
Parsed parseAll(const std::string& digits, int base, T* value) {
    if (digits.empty()) return Parsed::kNotANumber;
    const char* end = digits.data() + digits.size();
    const std::from_chars_result result = std::from_chars(digits.data(), end, *value, base);
    if (result.ec == std::errc::result_out_of_range) return Parsed::kTooLarge;
    // from_chars stops at the first character it cannot use and still reports success, so "12x" is
    // caught only by the end pointer.
    if (result.ec != std::errc() || result.ptr != end) return Parsed::kNotANumber;
    return Parsed::kOk;
}

}  // namespace

bool hasHexPrefix(const std::string& text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

Result<uint32_t> parseNumber(const std::string& text) {
    const bool hex = hasHexPrefix(text);
    uint32_t value = 0;
    // A bare "0x" leaves no digits after substr(2) and ends up as not a number.
    switch (parseAll(hex ? text.substr(2) : text, hex ? 16 : 10, &value)) {
        case Parsed::kOk:
            return value;
        case Parsed::kTooLarge:
            return Result<uint32_t>::failure(
                    quotedText(text) +
                    " is over 32 bits (expected at most 4294967295, 0xFFFFFFFF)");
        case Parsed::kNotANumber:
            break;
    }
    return Result<uint32_t>::failure(quotedText(text) +
                                     " is not a number (expected decimal digits or 0x and hex "
                                     "digits)");
}

Result<uint32_t> parseDecimal(const std::string& text, uint32_t max, const std::string& what) {
    uint32_t value = 0;
    // A value too large for 32 bits and one merely over |max| get the same message, as the range
    // it states covers both.
    if (parseAll(text, 10, &value) != Parsed::kOk || value > max) {
        return Result<uint32_t>::failure(quotedText(text) + " is not " + what +
                                         " (expected a number from 0 to " + std::to_string(max) +
                                         ")");
    }
    return value;
}

Result<uint64_t> parseSeconds(const std::string& text, uint32_t maxSeconds) {
    double seconds = 0;
    const char* end = text.data() + text.size();
    // Fixed notation only: no sign, no exponent, no "inf" or "nan".
    const std::from_chars_result result =
            std::from_chars(text.data(), end, seconds, std::chars_format::fixed);
    // from_chars would take "-1", "inf" and "nan" even in fixed notation, so the characters are
    // checked separately. "1.2.3" passes this check but fails on the end pointer, which stops at
    // the second dot.
    const bool digitsOnly =
            !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos;
    if (!digitsOnly || result.ec != std::errc() || result.ptr != end || seconds > maxSeconds) {
        return Result<uint64_t>::failure(
                quotedText(text) + " is not a number of seconds (expected 0 to " +
                        std::to_string(maxSeconds) + ", a fraction if wanted: 1.5)",
                FailureKind::kUsage);
    }
    // Rounding up keeps a tiny time from becoming 0, which Deadline::fromTimeout() takes as no
    // limit: 0.0004 s is 0.4 ms and gives 1, while 0 stays 0.
    const uint64_t milliseconds = static_cast<uint64_t>(std::ceil(seconds * 1000));
    return milliseconds;
}

Result<uint64_t> parseHexDigits(const std::string& text, size_t digits) {
    uint64_t value = 0;
    // Sixteen hex digits fill 64 bits exactly, so with the length held to that the value cannot
    // overflow. A prefix fails even when the length matches, because parsing stops at the x.
    if (text.size() != digits || digits > 16 || parseAll(text, 16, &value) != Parsed::kOk) {
        return Result<uint64_t>::failure(quotedText(text) + " is not " + std::to_string(digits) +
                                         " hex digits");
    }
    return value;
}

}  // namespace quendra_tool
