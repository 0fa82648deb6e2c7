// SPDX-License-Identifier: Apache-2.0
#include "RcvParser.h"

#include "Bounds.h"
#include "RoleArguments.h"

namespace quendra_tool {

// Turns the options into NAME=VALUE arguments and starts the parser program with them and four
// descriptors. The order of that list is the order of their numbers: 3 input, 4 frames, 5 credits,
// 6 ring.
Result<Child> startRcvParser(const RcvParserDescriptors& descriptors,
                             const RcvParserOptions& options) {
    RoleArguments arguments({});
    arguments.add("name", options.name);
    // Left out where no track was chosen, so that absence, not a special number, stands for the
    // default.
    if (options.track) arguments.add("track", *options.track);
    arguments.add("timeout", options.timeout);
    arguments.add("verbose", options.verbose ? 1 : 0);
    ChildOptions holds;
    holds.bounds = kRcvParserBounds;
    arguments.add("threads", holds.bounds.threads);
    return Child::exec(
            {descriptors.input, descriptors.frames, descriptors.credits, descriptors.ring},
            {kRcvParserProgram, arguments.all()}, holds);
}

}  // namespace quendra_tool
