#pragma once

#include <stdint.h>

#include <CLI/CLI.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "Parse.h"

namespace quendra_tool {

// Bad input found by a command: one line on stderr, and status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The codec identifiers a command was given, parsed; none, or one that does not parse, is a
// usage error of |command|.
std::vector<uint32_t> parseIdentifiers(const std::string& command,
                                       const std::vector<std::string>& texts);

// A value option read by one of the tool's own parsers (identifiers, STRUCT_C, numbers). A
// value that the parser refuses is a usage error with the parser's one line.
CLI::Option* addParsedOption(CLI::App* command, const std::string& name, uint32_t* value,
                             Parsed<uint32_t> (*parse)(const std::string&),
                             const std::string& description);

// A text value option. A value that is itself an option word ("--output --help") is refused:
// the option was given no value, and the word after it was meant as an option.
CLI::Option* addTextOption(CLI::App* command, const std::string& name, std::string* value,
                           const std::string& description);

}  // namespace quendra_tool
