#pragma once

#include <stdint.h>

#include <string>

namespace quendra_tool {

// printf into a string of whatever length it takes.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The leading columns of a listing line: the identifier as given (quoted where a blank or an
// odd byte would hide in a column), its packed value, and its four-character form where all four
// bytes are printable.
std::string identifierColumns(const std::string& given, uint32_t value);

}  // namespace quendra_tool
