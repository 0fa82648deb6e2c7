// SPDX-License-Identifier: Apache-2.0
#include "Identifier.h"

#include "Numbers.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// Reads typed codec identifiers into 32-bit values and lays such values out as text columns. Text
// that looks like a number goes to parseNumber(), whose failure is final; only other text is tried
// as a four-byte code. On the way back, a value is shown as a code only when all four of its bytes
// print.
bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

Result<uint32_t> parseIdentifier(const std::string& text) {
    // Tested before the length, so "0xZZ" is refused as a number and not packed as a code.
    if (hasHexPrefix(text) || allDigits(text)) return parseNumber(text);
    if (text.size() == 4) {
        const char code[5] = {text[0], text[1], text[2], text[3], '\0'};
        return FourCC(code);
    }
    return Result<uint32_t>::failure(quotedText(text) +
                                     " is not an identifier (expected a four-character code of "
                                     "exactly four bytes, a decimal number or a 0x hex number)");
}

std::optional<std::string> fourCCText(uint32_t value) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: 0x33564D57 yields 57 4D 56 33, "WMV3".
        const char c = static_cast<char>(value >> (8 * i));
        if (c < 0x20 || c > 0x7E) return std::nullopt;
        text += c;
    }
    return text;
}

std::string identifierValueColumns(uint32_t value) {
    const std::optional<std::string> code = fourCCText(value);
    return format("0x%08X  %-6s", value, code ? quotedText(*code).c_str() : "-");
}

std::string identifierColumns(const std::string& given, uint32_t value) {
    // Comparing with quotedText() catches whatever it would escape; an empty text is quoted too,
    // so the column never looks blank.
    const bool plain = !given.empty() && given.find_first_of(" \t\"\\") == std::string::npos &&
                       quotedText(given) == "\"" + given + "\"";
    return format("%-12s ", plain ? given.c_str() : quotedText(given).c_str()) +
           identifierValueColumns(value);
}

}  // namespace quendra_tool
