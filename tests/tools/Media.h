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

#ifdef QUENDRA_FFPROBE
// The format this system's FFmpeg finds for |file| by its contents and name, as ffprobe's log
// says it ("Format hls probed with size=2048 and score=100"), or "" when none matches. ffprobe
// goes on to open the file with it, and whatever that names: keep such a file where nothing it
// names can be read.
inline std::string probedFormat(const std::string& file) {
    RunResult run = runProgram({QUENDRA_FFPROBE, "-hide_banner", "-v", "debug", file});
    const std::string marker = "] Format ";
    const size_t at = run.err.find(marker);
    if (at == std::string::npos) return "";
    const size_t name = at + marker.size();
    const size_t end = run.err.find(" probed with ", name);
    return end == std::string::npos ? "" : run.err.substr(name, end - name);
}
#endif

// Muxes a WMV3 track of made-up packets (FFmpeg has no WMV3 encoder): make_wmv3 OUT |args|, a
// program of the build, so through the emulator a cross build's tests run under.
inline std::string makeWmv3(const std::string& out, const std::vector<std::string>& args) {
    std::vector<std::string> words;
    const std::string emulator = QUENDRA_MAKE_WMV3_EMULATOR;
    if (!emulator.empty()) words.push_back(emulator);
    words.insert(words.end(), {QUENDRA_MAKE_WMV3, out});
    words.insert(words.end(), args.begin(), args.end());
    RunResult run = runProgram(words);
    return run.status == 0 ? "" : "make_wmv3 failed: " + run.err;
}

}  // namespace quendra_test
