/*
 * Turns command-line text into 32-bit values, and such values or odd bytes back into text for
 * messages. The number parsers share accumulate(), which gives no value for text that is empty or
 * holds a wrong digit, and 4294967296 for a number past 32 bits. Each parser then words its own
 * error, with the input shown through quotedText(). Nothing is trimmed and no sign is skipped, so
 * parseNumber() refuses " 5" and "-5".
 */
#include "Parse.h"

#include <stdio.h>

namespace quendra_tool {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexDigit(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool hasHexPrefix(const std::string& text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

bool allDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!isDigit(c)) return false;
    }
    return true;
}

// Accumulates digits in 64 bits, so that anything past 32 bits is seen before it can wrap.
std::optional<uint64_t> accumulate(const std::string& digits, unsigned base) {
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        // The digit test depends on the base: "1F" in base 16 gives 1 and 15, so 31, while in base
        // 10 the F gives -1 and ends the parse.
        int d = base == 16 ? hexDigit(c) : (isDigit(c) ? c - '0' : -1);
        if (d < 0) return std::nullopt;
        value = value * base + static_cast<unsigned>(d);
        // Stopping here keeps value within 32 bits before each multiplication, so the 64-bit sum
        // cannot wrap however long the text is. Characters after this point are not looked at.
        if (value > UINT32_MAX) return uint64_t{UINT32_MAX} + 1;
    }
    return value;
}

}  // namespace

std::string quotedText(const std::string& text) {
    std::string out = "\"";
    // The loop variable is unsigned so that a byte such as 0xC3 prints as \xC3 and is not
    // sign-extended to a longer number. The quote and the backslash are escaped too, which keeps
    // the end of the text and real escapes unambiguous.
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

Parsed<uint32_t> parseNumber(const std::string& text) {
    bool hex = hasHexPrefix(text);
    std::optional<uint64_t> value = hex ? accumulate(text.substr(2), 16) : accumulate(text, 10);
    if (!value) {
        return Parsed<uint32_t>::fail(quotedText(text) +
                                      " is not a number (expected decimal digits or 0x and hex "
                                      "digits)");
    }
    if (*value > UINT32_MAX) {
        return Parsed<uint32_t>::fail(quotedText(text) +
                                      " is over 32 bits (expected at most 4294967295, 0xFFFFFFFF)");
    }
    return Parsed<uint32_t>::ok(static_cast<uint32_t>(*value));
}

Parsed<uint32_t> parseIdentifier(const std::string& text) {
    // The number forms come first, so four bytes such as "1234" or "0x1F" are numbers and not
    // codes. A bad one such as "0xZZ" fails in parseNumber() and is not retried as a code.
    if (hasHexPrefix(text) || allDigits(text)) return parseNumber(text);
    if (text.size() == 4) {
        char code[5] = {text[0], text[1], text[2], text[3], '\0'};
        return Parsed<uint32_t>::ok(fourcc(code));
    }
    return Parsed<uint32_t>::fail(quotedText(text) +
                                  " is not an identifier (expected a four-character code of "
                                  "exactly four bytes, a decimal number or a 0x hex number)");
}

Parsed<uint32_t> parseStructC(const std::string& text) {
    std::string digits = hasHexPrefix(text) ? text.substr(2) : text;
    // Exactly eight digits are needed, leading zeros included, so the value cannot pass 32 bits
    // and no range check follows.
    std::optional<uint64_t> value = digits.size() == 8 ? accumulate(digits, 16) : std::nullopt;
    if (!value) {
        return Parsed<uint32_t>::fail(quotedText(text) +
                                      " is not STRUCT_C (expected eight hex digits, such as "
                                      "4FF91A11)");
    }
    return Parsed<uint32_t>::ok(static_cast<uint32_t>(*value));
}

Parsed<uint32_t> parseDecimal(const std::string& text, uint32_t max) {
    std::optional<uint64_t> value = accumulate(text, 10);
    // Base 10 refuses a 0x prefix at the x. The over-32-bit result of accumulate() is larger than
    // any possible max, so this one test covers overflow as well.
    if (!value || *value > max) {
        return Parsed<uint32_t>::fail(quotedText(text) +
                                      " is not a size (expected a number from 0 to " +
                                      std::to_string(max) + ")");
    }
    return Parsed<uint32_t>::ok(static_cast<uint32_t>(*value));
}

std::optional<std::string> fourCCText(uint32_t value) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Takes the lowest byte first, the reverse of fourcc(): 0x31637661 gives 61, 76, 63, 31,
        // which is "avc1". Bytes from 0x80 up fail the next test whether char is signed or not.
        char c = static_cast<char>(value >> (8 * i));
        if (c < 0x20 || c > 0x7E) return std::nullopt;
        text += c;
    }
    return text;
}

}  // namespace quendra_tool
