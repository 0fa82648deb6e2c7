// SPDX-License-Identifier: Apache-2.0
#include "ProbeParser.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include "Bounds.h"
#include "RoleArguments.h"

namespace quendra_tool {

// Takes plain numbers and closes neither: the caller still owns its copies and must close them for
// the parser's end to show on the sockets.
Result<Child> startProbeParser(const ProbeParserDescriptors& descriptors,
                               const ProbeParserOptions& options) {
    RoleArguments arguments({});
    arguments.add("jobs", options.jobs);
    arguments.add("timeout", options.timeout);
    arguments.add("verbose", options.verbose ? 1 : 0);
    ChildOptions holds;
    holds.bounds = probeParserBounds(options.jobs);
    // Added after the bounds are worked out, so that the parser is told the same thread limit it
    // is held to.
    arguments.add("threads", holds.bounds.threads);
    // The order matters: the files socket becomes 3 and the reports socket 4.
    return Child::exec({descriptors.files, descriptors.reports},
                       {kProbeParserProgram, arguments.all()}, holds);
}

Result<ProbeParserLink> startLinkedProbeParser(const ProbeParserOptions& options) {
    using Started = Result<ProbeParserLink>;
    int files[2], reports[2];
    // SOCK_SEQPACKET keeps each message whole with its descriptors, while reports go over a plain
    // byte stream.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, files) != 0) {
        return Started::failure(
                std::string("cannot make a socket for the parser: ") + strerror(errno),
                FailureKind::kNotDone);
    }
    // Owned before the second pair is made, so a failure there closes these two.
    android::base::unique_fd frontFiles(files[0]), parserFiles(files[1]);
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, reports) != 0) {
        return Started::failure(
                std::string("cannot make a socket for the parser: ") + strerror(errno),
                FailureKind::kNotDone);
    }
    android::base::unique_fd frontReports(reports[0]), parserReports(reports[1]);
    ProbeParserDescriptors given;
    given.files = parserFiles.get();
    given.reports = parserReports.get();
    Result<Child> child = startProbeParser(given, options);
    if (!child) return Started::failure(child.reason(), child.kind());
    // The caller now owns the child and both front ends; the parser's two ends close here on
    // return.
    return ProbeParserLink{std::move(*child), std::move(frontFiles), std::move(frontReports)};
}

}  // namespace quendra_tool
