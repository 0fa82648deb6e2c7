/*
 * Turns the words of a command line into checked values, and bad words into one-line errors. There
 * are two routes: identifiers are parsed when a command runs and fail with UsageError, while
 * option values are checked as CLI11 reads them and fail as its validation errors.
 */
#include "CommandLine.h"

namespace quendra_tool {
namespace {

// "--help", "--output", "-h": words that a shell user writes as options, never as values. A
// value of that shape is still given with "=" and a path such as ./--help.
bool looksLikeOption(const std::string& word) {
    // Searching backwards from position 0 can match only at the start. "-h" must be the whole
    // word, so "-5" still passes as a value.
    return word.rfind("--", 0) == 0 || word == "-h";
}

std::string optionWordCheck(const std::string& name, const std::string& value) {
    // An empty result means that the word is acceptable; both callers rely on that.
    if (!looksLikeOption(value)) return {};
    return quotedText(value) + " is an option, not a value (expected " + name +
           " VALUE; write a path of that name as ./" + value + ")";
}

}  // namespace

std::vector<uint32_t> parseIdentifiers(const std::string& command,
                                       const std::vector<std::string>& texts) {
    if (texts.empty()) {
        throw UsageError(command + ": no identifier given (expected at least one ID)");
    }
    std::vector<uint32_t> values;
    for (const std::string& text : texts) {
        // The first bad text ends the parse. Results keep the order of |texts|, so a caller may
        // pair them by index.
        Parsed<uint32_t> parsed = parseIdentifier(text);
        if (!parsed.value) throw UsageError(command + ": " + parsed.error);
        values.push_back(*parsed.value);
    }
    return values;
}

CLI::Option* addParsedOption(CLI::App* command, const std::string& name, uint32_t* value,
                             Parsed<uint32_t> (*parse)(const std::string&),
                             const std::string& description) {
    // |value| is captured as a bare pointer and must outlive the parsing of |command|. A refused
    // text throws before the assignment and leaves it unchanged.
    return command
            ->add_option_function<std::string>(
                    name,
                    [name, value, parse](const std::string& text) {
                        std::string error = optionWordCheck(name, text);
                        if (!error.empty()) throw CLI::ValidationError(name, error);
                        Parsed<uint32_t> parsed = parse(text);
                        if (!parsed.value) throw CLI::ValidationError(name, parsed.error);
                        *value = *parsed.value;
                    },
                    description)
            ->type_name("VALUE");
}

CLI::Option* addTextOption(CLI::App* command, const std::string& name, std::string* value,
                           const std::string& description) {
    return command->add_option(name, *value, description)
            ->check(CLI::Validator(
                    [name](std::string& text) { return optionWordCheck(name, text); }, ""));
}

}  // namespace quendra_tool
