// SPDX-License-Identifier: Apache-2.0
// The bare `quendra`: a few commands on typed values, each shown as it would be typed, with a
// word on what a newcomer may take for a failure.

#include "Commands.h"
#include "StandardOutput.h"
#include "Text.h"

namespace quendra_tool {

void runSample(const std::function<void(const std::vector<std::string>&)>& run) {
    struct Step {
        std::vector<std::string> args;
        const char* note;  // said after the step's output, or nullptr
    };
    const Step steps[] = {
            {{"mime", "WMV3", "avc1", "0x55", "APE ", "157519", "0x674F"},
             "# 0x674F is not in the library's table: FourCC2MIME answers the unknown type and\n"
             "# logs its error line, \"QuendraLib E ... should not be here.\", on stderr. That\n"
             "# line is the library at work, not a failure of the sample.\n"},
            {{"divx", "DIVX", "XVID"}, nullptr},
            {{"vc1", "--struct-c", "4FF91A11", "--width", "640", "--height", "480"}, nullptr},
    };
    bool first = true;
    for (const Step& step : steps) {
        std::string shown = first ? "$ quendra" : "\n$ quendra";
        first = false;
        for (const std::string& word : step.args) {
            shown += " " + (word.find(' ') != std::string::npos ? quotedText(word) : word);
        }
        emit(shown + "\n");
        run(step.args);
        if (step.note != nullptr) emit(step.note);
    }
}

}  // namespace quendra_tool
