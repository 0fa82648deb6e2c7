// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <android-base/unique_fd.h>
#include <stdint.h>

#include "Child.h"
#include "Result.h"

namespace quendra_tool {

// What probe's parser is handed: the socket the walker hands it files on and the one its reports
// go back on (HandOffWire.h), kept at these numbers.
struct ProbeParserDescriptors {
    int files = -1;
    int reports = -1;
};

struct ProbeParserOptions {
    unsigned jobs = 1;     // files probed at once
    uint64_t timeout = 0;  // the longest one file may take, in milliseconds; 0: no limit
    bool verbose = false;  // FFmpeg's and the library's lines, and what the sandbox could not do
};

// How the walker starts probe's parser: as the parser program (ParserProgram.h) run as this
// role's name, its descriptors given as 3 and 4, its options as arguments, none of root's
// privileges, bounded for |options|' jobs. The role itself is the parser program's
// (parser/ParserRoles.h).
constexpr char kProbeParserProgram[] = "quendra-probe-parser";
Result<Child> startProbeParser(const ProbeParserDescriptors& descriptors,
                               const ProbeParserOptions& options);

// probe's parser started with its two sockets (HandOffWire.h) made for it: the child, and the
// front end's ends, the one files are handed over on and the one reports come back on.
struct ProbeParserLink {
    Child parser;
    android::base::unique_fd files;
    android::base::unique_fd reports;
};
Result<ProbeParserLink> startLinkedProbeParser(const ProbeParserOptions& options);

}  // namespace quendra_tool
