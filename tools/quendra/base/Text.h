// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace quendra_tool {

// printf into a string of whatever length it takes.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A value the user typed, in double quotes, with every byte outside printable ASCII as \xNN: for
// messages that name a bad identifier, number or option word.
std::string quotedText(const std::string& text);

// Whether |text| is valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(const std::string& text);

// A file name as `ls` shows it on a terminal: unchanged when it holds nothing a terminal would
// act on, and otherwise in the shell's own escapes, so that it stays one line and pastes back as
// the same name: 'new'$'\n''line.asf'. Control bytes, DEL, C1 controls and bytes that are not
// UTF-8 are escaped; everything else is just a character.
std::string shownName(const std::string& name);

// A message that holds bytes nobody typed (CLI11's, FFmpeg's, a path from the environment) as
// it may be printed: every byte a terminal would act on, and every byte that is not UTF-8, as
// \xNN; printable text, UTF-8 included, as it is. A newline cannot forge a second line, and an
// escape sequence cannot retitle or recolour the terminal.
std::string printableMessage(const std::string& text);

// |text| as UTF-8 for a program that takes text (a spreadsheet): bytes that are not UTF-8, and
// control characters a terminal acts on other than tab, line feed and carriage return, become
// U+FFFD.
std::string replaceUnprintable(const std::string& text);

// |text| as a value from outside may be shown anywhere: on a terminal, in a CSV cell, in JSON.
// Every byte that is not UTF-8, and every control character (tab, line feed, carriage return,
// escape, DEL and the C1 controls), becomes U+FFFD, the replacement character, as ffprobe shows a
// byte that is not UTF-8; a text longer than |maxBytes| is cut at a character before it and ends
// in U+2026, the ellipsis. What comes out is valid UTF-8, one line, at most |maxBytes| + 3 bytes.
std::string printableText(const std::string& text, size_t maxBytes);

// A file name in a message: in double quotes when it needs no escapes ("in.asf"), otherwise as
// shownName() writes it.
std::string quotedName(const std::string& name);

// Words as a list in a sentence: "a", "a or b", "a, b or c".
std::string wordList(const std::vector<std::string>& words);

// |count| and the noun, singular or plural as the count takes it: "1 frame", "2 frames".
std::string counted(uint64_t count, const std::string& singular, const std::string& plural);

}  // namespace quendra_tool
