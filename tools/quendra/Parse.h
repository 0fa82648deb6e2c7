#pragma once

#include <stdint.h>

#include <optional>
#include <string>

namespace quendra_tool {

// A value read from the command line, or the reason it could not be: one line that names the bad
// value and says what was expected.
template <typename T>
struct Parsed {
    std::optional<T> value;
    std::string error;

    static Parsed ok(T v) { return {v, {}}; }
    static Parsed fail(std::string why) { return {std::nullopt, std::move(why)}; }
};

// A codec identifier: a decimal number, a 0x hex number, or a four-character code (exactly four
// bytes, packed first byte lowest, as container parsers read it). A text of four digits is read
// as a decimal number; write such a code in hex instead.
Parsed<uint32_t> parseIdentifier(const std::string& text);

// STRUCT_C as eight hex digits, most significant first ("4FF91A11"), with an optional 0x.
Parsed<uint32_t> parseStructC(const std::string& text);

// A decimal number from 0 to |max|.
Parsed<uint32_t> parseDecimal(const std::string& text, uint32_t max);

// A decimal or 0x hex number of up to 32 bits.
Parsed<uint32_t> parseNumber(const std::string& text);

// The four bytes of |value| as text when every one is printable ASCII, blanks included.
std::optional<std::string> fourCCText(uint32_t value);

// |text| in double quotes, with unprintable bytes as \xNN, for messages and listings.
std::string quoted(const std::string& text);

}  // namespace quendra_tool
