#pragma once

#include <stdint.h>

#include <optional>
#include <string>

#include "Result.h"

namespace quendra_tool {

// A four-character code packed as containers store it and the library takes it: the first
// character in the least significant byte ("avc1" is 0x31637661).
constexpr uint32_t fourcc(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}
static_assert(fourcc("avc1") == 0x31637661, "the first character is the least significant byte");

// A codec identifier as typed: a decimal number, a 0x hex number, or a four-character code
// (exactly four bytes). A text of four digits is read as a decimal number; write such a code in
// hex instead.
Result<uint32_t> parseIdentifier(const std::string& text);

// The four bytes of |value| as text when every one is printable ASCII, blanks included.
std::optional<std::string> fourCCText(uint32_t value);

// The columns that show a packed identifier: "0x33564D57  "WMV3"" ("-" where a byte would not
// print).
std::string identifierValueColumns(uint32_t value);

// The leading columns of a mime or divx line: the identifier as given (quoted where a blank or an
// odd byte would hide in a column), then identifierValueColumns().
std::string identifierColumns(const std::string& given, uint32_t value);

}  // namespace quendra_tool
