#pragma once

#include <string>
#include <vector>

#include "support/Run.h"

namespace quendra_test {

// Runs the built quendra (through the emulator in a cross build) with |args|.
inline RunResult quendra(const std::vector<std::string>& args, const RunOptions& options = {}) {
    std::vector<std::string> words;
    std::string emulator = QUENDRA_TOOL_EMULATOR;
    if (!emulator.empty()) words.push_back(emulator);
    words.push_back(QUENDRA_TOOL);
    words.insert(words.end(), args.begin(), args.end());
    return runProgram(words, options);
}

}  // namespace quendra_test
