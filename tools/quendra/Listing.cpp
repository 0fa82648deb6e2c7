/*
 * Builds listing text: format() sizes and fills a string from printf arguments, and
 * identifierColumns() uses it to lay out one identifier's columns.
 */
#include "Listing.h"

#include <stdarg.h>
#include <stdio.h>

#include <optional>

#include "Parse.h"

namespace quendra_tool {

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) vsnprintf(&text[0], text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

std::string identifierColumns(const std::string& given, uint32_t value) {
    // An empty text is quoted too, so that its column still shows.
    bool plain = !given.empty() && given.find_first_of(" \t\"\\") == std::string::npos &&
                 quotedText(given) == "\"" + given + "\"";
    std::optional<std::string> code = fourCCText(value);
    return format("%-12s 0x%08X  %-6s", plain ? given.c_str() : quotedText(given).c_str(), value,
                  code ? quotedText(*code).c_str() : "-");
}

}  // namespace quendra_tool
