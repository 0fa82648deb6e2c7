// SPDX-License-Identifier: Apache-2.0
// probe_count FILE...: the probe of each file as probe's parser does it (the reader, the
// stream-info pass, the report's facts, the allocator's bounds), in this one process on one
// thread, with no sandbox and no walk: what `valgrind --tool=callgrind` counts the instructions
// of, the same from run to run where a machine's load makes times drift. Prints the files that
// could not be probed.

extern "C" {
#include <libavutil/log.h>
}

#include <stdio.h>

#include "Deadline.h"
#include "FileProbe.h"
#include "InputFile.h"

int main(int argc, char** argv) {
    // FFmpeg's lines about damaged files are not what is counted.
    av_log_set_level(AV_LOG_QUIET);
    quendra_tool::boundAllocatorForProbing();
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        quendra_tool::InputFile input;
        quendra_tool::FileReport report;
        if (quendra_tool::Result<void> opened = input.open(argv[i]); !opened) {
            report.error = opened.reason();
        } else {
            report = quendra_tool::probeSource(input, argv[i], quendra_tool::Deadline());
        }
        if (report.error) {
            printf("%s: %s\n", argv[i], report.error->c_str());
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
