// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Result.h"

namespace quendra_tool {

// The codec identifiers a command was given, parsed; one that does not parse is a bad input of
// |command|. CLI11 has seen that there is at least one.
std::vector<uint32_t> parseIdentifiers(const std::string& command,
                                       const std::vector<std::string>& texts);

// Why |value| of option |name| is refused as an option word ("--output --help": the option was
// given no value, and the word after it was meant as an option), or nothing.
std::optional<std::string> optionWordCheck(const std::string& name, const std::string& value);

// The long name of an option named as CLI11 takes it, "-j,--jobs" giving "--jobs": the one its
// messages say.
std::string longName(const std::string& names);

// A value option read by one of the tool's own parsers (identifiers, STRUCT_C, numbers) into
// |target|, a T or a std::optional<T>. A value that the parser refuses is a usage error with the
// parser's one line. |names| is "--jobs", or "-j,--jobs" with the short name users type.
template <typename Target, typename Parse>
CLI::Option* addParsedOption(CLI::App* command, const std::string& names, Target* target,
                             Parse parse, const std::string& description) {
    const std::string name = longName(names);
    return command
            ->add_option_function<std::string>(
                    names,
                    [name, target, parse](const std::string& text) {
                        if (std::optional<std::string> error = optionWordCheck(name, text)) {
                            throw CLI::ValidationError(name, *error);
                        }
                        auto parsed = parse(text);
                        if (!parsed) throw CLI::ValidationError(name, parsed.reason());
                        *target = *parsed;
                    },
                    description)
            ->type_name("VALUE");
}

// A text value option, into a std::string or a std::optional<std::string>. A value that is
// itself an option word is refused, as above.
template <typename Target>
CLI::Option* addTextOption(CLI::App* command, const std::string& names, Target* target,
                           const std::string& description) {
    const std::string name = longName(names);
    return command->add_option_function<std::string>(
            names,
            [name, target](const std::string& text) {
                if (std::optional<std::string> error = optionWordCheck(name, text)) {
                    throw CLI::ValidationError(name, *error);
                }
                *target = text;
            },
            description);
}

// --timeout SECONDS, a fraction if wanted, into |milliseconds| (0: no limit), for the work on one
// input as |description| says; every command that reads takes it the same way.
CLI::Option* addTimeoutOption(CLI::App* command, uint64_t* milliseconds,
                              const std::string& description);

// Parses |args| into |app| and runs the chosen command. Help wins over every other word of the
// line; a parse error becomes one line that names the command and says where to look.
void parseAndRun(CLI::App& app, const std::vector<std::string>& args);

}  // namespace quendra_tool
