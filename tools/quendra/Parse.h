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

// A four-character code packed as containers store it and the library takes it: the first
// character in the least significant byte ("avc1" is 0x31637661).
constexpr uint32_t fourcc(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}
static_assert(fourcc("avc1") == 0x31637661, "the first character is the least significant byte");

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
std::string quotedText(const std::string& text);

}  // namespace quendra_tool
