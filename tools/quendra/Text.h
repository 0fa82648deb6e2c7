#pragma once

#include <string>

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

// A file name in a message: in double quotes when it needs no escapes ("in.asf"), otherwise as
// shownName() writes it.
std::string quotedName(const std::string& name);

}  // namespace quendra_tool
