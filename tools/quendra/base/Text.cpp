// SPDX-License-Identifier: Apache-2.0
#include "Text.h"

#include <stdarg.h>
#include <stdio.h>

#include <algorithm>

namespace quendra_tool {
namespace {

// The length of the UTF-8 sequence that starts at |i|, or 0 where none does.
size_t utf8Length(const std::string& text, size_t i) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // ASCII, the null byte included, is a sequence of one.
    if (lead < 0x80) return 1;
    size_t length;
    unsigned min, max = 0xBF;  // the range of the second byte, which rules out bad forms
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only start overlong forms of
    // ASCII, so none of them is taken as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        if (lead == 0xED) max = 0x9F;                  // no UTF-16 surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        // After 0xF0, a second byte below 0x90 would give a value under U+10000, which three bytes
        // already hold.
        length = 4, min = lead == 0xF0 ? 0x90 : 0x80;
        if (lead == 0xF4) max = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text is invalid; this also keeps the reads below in
    // bounds.
    if (i + length > text.size()) return 0;
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    if (second < min || second > max) return 0;
    for (size_t k = 2; k < length; ++k) {
        // Bytes after the second need only the form 10xxxxxx, since the second byte has already
        // settled the value's range.
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    return length;
}

// Bytes a terminal acts on: C0 controls and DEL, and C1 controls (U+0080 to U+009F, 0xC2 0x80 to
// 0xC2 0x9F in UTF-8).
bool isControl(const std::string& text, size_t i, size_t length) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (length == 1) return lead < 0x20 || lead == 0x7F;
    // U+0085 (0xC2 0x85) is a control; U+00A0 (0xC2 0xA0) is the first character past them.
    return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
}

bool needsEscapes(const std::string& name) {
    for (size_t i = 0; i < name.size();) {
        const size_t length = utf8Length(name, i);
        if (length == 0 || isControl(name, i, length)) return true;
        i += length;
    }
    return false;
}

// One byte inside $'...', as the shell's own escapes write it.
std::string escaped(unsigned char c) {
    switch (c) {
        case '\a':
            return "\\a";
        case '\b':
            return "\\b";
        case '\t':
            return "\\t";
        case '\n':
            return "\\n";
        case '\v':
            return "\\v";
        case '\f':
            return "\\f";
        case '\r':
            return "\\r";
        default:
            // Three digits each time, so that a digit after the byte is not read as part of the
            // escape: 0x1B and then "7" gives \0337.
            return format("\\%03o", c);
    }
}

// |text| with each run that is not UTF-8 (one byte at a time), and each control character that
// |keep| does not keep, put as |replace| writes it.
template <typename Keep, typename Replace>
std::string rewriteUnprintable(const std::string& text, Keep keep, Replace replace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8Length(text, i);
        if (length == 0 || (isControl(text, i, length) && !keep(text, i))) {
            // Stepping one byte past a bad one lets a valid sequence that starts right after it
            // still be recognised.
            const size_t count = length == 0 ? 1 : length;
            out += replace(text.data() + i, count);
            i += count;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

}  // namespace

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first vsnprintf uses up |args|, so the second needs a copy made before it.
    va_copy(again, args);
    int length = vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    // A negative length, which reports a formatting error, gives an empty string.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The size counts the terminating null, which lands on the one the string already keeps after
    // its last character.
    if (length > 0) vsnprintf(&text[0], text.size() + 1, fmt, again);
    va_end(again);
    return text;
}

std::string quotedText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        // The quote and the backslash are escaped too, so that neither can be taken for the
        // closing quote or the start of an escape.
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
            out += format("\\x%02X", c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool isValidUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8Length(text, i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

std::string shownName(const std::string& name) {
    // Spaces and quotes alone do not bring on quoting: such a name comes back as it is.
    if (!needsEscapes(name)) return name;
    // Runs of plain characters in '...' (a quote as '\''), runs of the rest in $'...'.
    std::string out;
    bool inPlain = false, inEscapes = false;
    // Ends whichever run is open, if one is; at most one of the two flags is set at a time.
    auto close = [&] {
        if (inPlain || inEscapes) out += '\'';
        inPlain = inEscapes = false;
    };
    for (size_t i = 0; i < name.size();) {
        const size_t length = utf8Length(name, i);
        if (length == 0 || isControl(name, i, length)) {
            const size_t count = length == 0 ? 1 : length;
            if (!inEscapes) {
                close();
                out += "$'";
                inEscapes = true;
            }
            for (size_t k = 0; k < count; ++k)
                out += escaped(static_cast<unsigned char>(name[i + k]));
            i += count;
            continue;
        }
        if (!inPlain) {
            close();
            out += '\'';
            inPlain = true;
        }
        // Nothing can be escaped inside '...', so the run is closed, a quote written as \' and the
        // run opened again, which leaves inPlain true. "it's" and a line feed come out as
        // 'it'\''s'$'\n'.
        if (name[i] == '\'') {
            out += "'\\''";
        } else {
            out.append(name, i, length);
        }
        i += length;
    }
    close();
    return out;
}

std::string printableMessage(const std::string& text) {
    return rewriteUnprintable(
            text, [](const std::string&, size_t) { return false; },
            [](const char* bytes, size_t count) {
                std::string escaped;
                for (size_t k = 0; k < count; ++k) {
                    // Without the cast, a signed char such as 0xFF would widen to a negative int
                    // and print as \xFFFFFFFF.
                    escaped += format("\\x%02X", static_cast<unsigned char>(bytes[k]));
                }
                return escaped;
            });
}

std::string replaceUnprintable(const std::string& text) {
    return rewriteUnprintable(
            text,
            [](const std::string& all, size_t i) {
                // Only control characters are put to this test; bytes that are not UTF-8 are
                // replaced without asking.
                return all[i] == '\t' || all[i] == '\n' || all[i] == '\r';
            },
            [](const char*, size_t) { return std::string("\xEF\xBF\xBD"); });  // U+FFFD
}

std::string printableText(const std::string& text, size_t maxBytes) {
    constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD
    constexpr char kEllipsis[] = "\xE2\x80\xA6";     // U+2026
    std::string out;
    // The smaller of the two, so that a large limit does not reserve memory a short text never
    // needs.
    out.reserve(std::min(text.size(), maxBytes));
    for (size_t i = 0; i < text.size();) {
        const size_t length = utf8Length(text, i);
        const bool replaced = length == 0 || isControl(text, i, length);
        // The limit counts bytes put out, not bytes read: one bad byte costs three.
        const size_t taken = replaced ? sizeof(kReplacement) - 1 : length;
        // The ellipsis comes on top of |maxBytes|. With a limit of 4, "abcd" passes whole and
        // "abcde" becomes "abcd" and the ellipsis.
        if (out.size() + taken > maxBytes) return out + kEllipsis;
        if (replaced) {
            out += kReplacement;
        } else {
            out.append(text, i, length);
        }
        // A two-byte C1 control is passed over whole and so leaves one replacement, not two.
        i += length == 0 ? 1 : length;
    }
    return out;
}

std::string quotedName(const std::string& name) {
    return needsEscapes(name) ? shownName(name) : "\"" + name + "\"";
}

std::string wordList(const std::vector<std::string>& words) {
    std::string list;
    for (size_t i = 0; i < words.size(); ++i) {
        list += words[i];
        // Written as i + 2 because size() - 2 would wrap around for a single word. Of three words,
        // the first is followed by a comma, the second by "or", the last by nothing.
        if (i + 2 < words.size()) list += ", ";
        if (i + 2 == words.size()) list += " or ";
    }
    return list;
}

std::string counted(uint64_t count, const std::string& singular, const std::string& plural) {
    // Zero takes the plural: "0 frames".
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}

}  // namespace quendra_tool
