/*
 * Turns typed digits into integers, refusing any character that is not a digit of the base, signs
 * and blanks included. parseNumber() and parseDecimal() share accumulate(), which caps what it
 * returns just past 32 bits, and then apply their own limit; parseHexDigits() runs its own loop
 * because it fills 64 bits.
 */
#include "Numbers.h"

#include <optional>

#include "Text.h"

namespace quendra_tool {
namespace {

int digitValue(char c, unsigned base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d;
}

// Accumulates digits in 64 bits, so that anything past 32 bits is seen before it can wrap.
std::optional<uint64_t> accumulate(const std::string& digits, unsigned base) {
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        const int d = digitValue(c, base);
        if (d < 0) return std::nullopt;
        value = value * base + static_cast<unsigned>(d);
        // Past 32 bits the value sticks at 4294967296: the next round gives at most 4294967296 *
        // 16 + 15, far below 64 bits, and is capped again. The loop still goes on, so
        // "99999999999z" is not a number rather than too large.
        if (value > UINT32_MAX) value = uint64_t{UINT32_MAX} + 1;
    }
    return value;
}

}  // namespace

bool hasHexPrefix(const std::string& text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

Result<uint32_t> parseNumber(const std::string& text) {
    const bool hex = hasHexPrefix(text);
    // A bare "0x" leaves no digits, which accumulate() refuses.
    const std::optional<uint64_t> value =
            hex ? accumulate(text.substr(2), 16) : accumulate(text, 10);
    if (!value) {
        return Result<uint32_t>::failure(quotedText(text) +
                                         " is not a number (expected decimal digits or 0x and "
                                         "hex digits)");
    }
    if (*value > UINT32_MAX) {
        return Result<uint32_t>::failure(
                quotedText(text) + " is over 32 bits (expected at most 4294967295, 0xFFFFFFFF)");
    }
    return static_cast<uint32_t>(*value);
}

Result<uint32_t> parseDecimal(const std::string& text, uint32_t max, const std::string& what) {
    const std::optional<uint64_t> value = accumulate(text, 10);
    // The capped value is above every possible max, so an overlong number fails here too.
    if (!value || *value > max) {
        return Result<uint32_t>::failure(quotedText(text) + " is not " + what +
                                         " (expected a number from 0 to " + std::to_string(max) +
                                         ")");
    }
    return static_cast<uint32_t>(*value);
}

bool parseHexDigits(const std::string& digits, uint64_t* value) {
    // Sixteen digits of four bits fill 64, so the shift below loses none; leading zeros count
    // towards the sixteen.
    if (digits.empty() || digits.size() > 16) return false;
    *value = 0;
    for (char c : digits) {
        const int d = digitValue(c, 16);
        if (d < 0) return false;
        *value = *value << 4 | static_cast<unsigned>(d);
    }
    return true;
}

}  // namespace quendra_tool
