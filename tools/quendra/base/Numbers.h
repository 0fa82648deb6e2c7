// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <string>

#include "Result.h"

namespace quendra_tool {

// Whether |text| starts with 0x or 0X.
bool hasHexPrefix(const std::string& text);

// A decimal or 0x hex number of up to 32 bits.
Result<uint32_t> parseNumber(const std::string& text);

// A decimal number from 0 to |max|; |what| names it in the reason ("a size", "a number of jobs").
Result<uint32_t> parseDecimal(const std::string& text, uint32_t max, const std::string& what);

// A time in seconds, with a fraction if wanted ("60", "1.5", "0.25"), from 0 to |maxSeconds|, as
// milliseconds: a time of less than a millisecond but more than 0 counts as one.
Result<uint64_t> parseSeconds(const std::string& text, uint32_t maxSeconds);

// Exactly |digits| hex digits, no prefix, as a number.
Result<uint64_t> parseHexDigits(const std::string& text, size_t digits);

}  // namespace quendra_tool
