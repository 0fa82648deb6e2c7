// SPDX-License-Identifier: Apache-2.0
#include "RcvFolder.h"

#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <map>

#include "OutputNames.h"
#include "ProbeEach.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// probe's verdict on a file it could not read, as rcv says it: "cannot probe: REASON".
RcvFolderInput unreadable(const std::string& input, const std::string& error) {
    RcvFolderInput refused;
    refused.input = input;
    std::string reason = error;
    const std::string lead = "cannot probe: ";
    // rfind from position 0 can match only at the start, so this is a prefix test. The lead has to
    // go before the kind is chosen below, because that test looks for "gave up after " at the very
    // start of what is left.
    if (reason.rfind(lead, 0) == 0) reason.erase(0, lead.size());
    refused.refused = "cannot read " + quotedName(input) + ": " + reason;
    // A file given up at the deadline is work not done; anything else, a file rcv cannot read.
    refused.kind =
            reason.rfind("gave up after ", 0) == 0 ? FailureKind::kNotDone : FailureKind::kBadInput;
    return refused;
}

// Adds a slash only where one is needed: "out" and "out/" both give "out/NAME", and an empty
// folder gives NAME alone, not "/NAME".
std::string inFolder(const std::string& folder, const std::string& name) {
    return folder + (folder.empty() || folder.back() == '/' ? "" : "/") + name;
}

}  // namespace

// Keeps one entry for each input, in the order given. An input that cannot be used is refused in
// its own entry and the others go on; an unusable folder, a failed probe run or a name clash fails
// the whole plan.
Result<std::vector<RcvFolderInput>> planRcvFolder(const std::vector<std::string>& inputs,
                                                  const std::string& folder,
                                                  std::optional<uint32_t> track,
                                                  const ProbeParserOptions& parser) {
    using Plan = Result<std::vector<RcvFolderInput>>;
    // The descriptor serves only as a check that the folder opens as a directory, and closes on
    // return; the output paths are built from the text of |folder|.
    android::base::unique_fd opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opened < 0) {
        return Plan::failure("cannot write into " + quotedName(folder) + ": " + strerror(errno),
                             FailureKind::kUsage);
    }
    std::vector<RcvFolderInput> plan(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) plan[i].input = inputs[i];
    // With a track given nothing is probed here: the index is taken as it is, and each input gets
    // exactly one file.
    if (track) {
        for (RcvFolderInput& input : plan) {
            input.files.push_back(
                    {input.input, *track, inFolder(folder, rcvNameInFolder(input.input, *track))});
        }
    } else {
        // Each input is read twice or more: a FIFO, read for its tracks, would have nothing left.
        std::vector<std::string> regular;
        // The place in |inputs| of each path in |regular|. With inputs A, FIFO, B, |regular| is
        // {A, B} and |at| is {0, 2}, so report 1 goes to plan[2].
        std::vector<size_t> at;
        for (size_t i = 0; i < inputs.size(); ++i) {
            struct stat st;
            // A path that stat fails on, and a directory, are not refused here: they go on to
            // probeEach with the regular files.
            if (stat(inputs[i].c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
                plan[i].refused = "cannot read " + quotedName(inputs[i]) +
                                  ": it is not a regular file, which --output-dir reads for its "
                                  "tracks, then again for each (expected one, or --track)";
                continue;
            }
            regular.push_back(inputs[i]);
            at.push_back(i);
        }
        Result<std::vector<FileReport>> reports = probeEach(regular, parser);
        if (!reports) return Plan::failure(reports.reason(), reports.kind());
        for (size_t r = 0; r < regular.size(); ++r) {
            const size_t i = at[r];
            // Relies on probeEach giving one report for each path, in the order of |regular|.
            const FileReport& report = (*reports)[r];
            if (report.error) {
                plan[i] = unreadable(inputs[i], *report.error);
                continue;
            }
            for (const TrackReport& found : report.tracks) {
                // The index is tested before the cast below, which would turn -1 into track
                // 4294967295.
                if (found.codec != "wmv3" || found.index < 0) continue;
                const auto index = static_cast<uint32_t>(found.index);
                plan[i].files.push_back(
                        {inputs[i], index, inFolder(folder, rcvNameInFolder(inputs[i], index))});
            }
            // The refusal leaves |kind| at its default, kNotTaken, where unreadable() sets a kind
            // of its own.
            if (plan[i].files.empty()) {
                plan[i].refused = "cannot convert " + quotedName(inputs[i]) +
                                  ": it has no WMV3 track (expected a WMV3 video track)";
            }
        }
    }
    // Two tracks that would take one name: neither is written, so that no file is another's.
    std::map<std::string, const RcvFolderFile*> named;
    // The map points into |plan|, which must not change while these loops run.
    for (const RcvFolderInput& input : plan) {
        for (const RcvFolderFile& file : input.files) {
            // emplace leaves an existing entry alone, so on a clash |at| is the earlier file and
            // |file| the later one, which is the order the message names them in. Paths are
            // compared as exact text.
            auto [at, added] = named.emplace(file.output, &file);
            if (added) continue;
            return Plan::failure(
                    format("track %u of %s and track %u of %s would both be written "
                           "to %s (expected inputs whose names differ)",
                           at->second->track, quotedName(at->second->input).c_str(), file.track,
                           quotedName(file.input).c_str(), quotedName(file.output).c_str()),
                    FailureKind::kUsage);
        }
    }
    return plan;
}

}  // namespace quendra_tool
