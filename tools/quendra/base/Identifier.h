// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <quendra_internal/FourCC.h>
#include <stdint.h>

#include <optional>
#include <string>

#include "Result.h"

namespace quendra_tool {

// A four-character code packed as containers store it and the library takes it.
using quendra_internal::FourCC;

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
