// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <vector>

#include "support/Run.h"

namespace quendra_test {

// Makes a short media file with the ffmpeg command: |inputs| (lavfi sources), then |args|
// (codecs, tags), for a third of a second. Returns "" or what ffmpeg said.
inline std::string ffmpeg(const std::vector<std::string>& inputs,
                          const std::vector<std::string>& args, const std::string& out) {
    std::vector<std::string> words = {QUENDRA_FFMPEG, "-nostdin", "-loglevel", "error", "-y"};
    words.insert(words.end(), inputs.begin(), inputs.end());
    words.insert(words.end(), {"-t", "0.3"});
    words.insert(words.end(), args.begin(), args.end());
    words.push_back(out);
    RunResult run = runProgram(words);
    return run.status == 0 ? "" : "ffmpeg failed: " + run.err;
}

// Muxes a WMV3 track of made-up packets (FFmpeg has no WMV3 encoder): make_wmv3 OUT |args|.
inline std::string makeWmv3(const std::string& out, const std::vector<std::string>& args) {
    std::vector<std::string> words = {QUENDRA_MAKE_WMV3, out};
    words.insert(words.end(), args.begin(), args.end());
    RunResult run = runProgram(words);
    return run.status == 0 ? "" : "make_wmv3 failed: " + run.err;
}

}  // namespace quendra_test
