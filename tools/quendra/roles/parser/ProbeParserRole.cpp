// SPDX-License-Identifier: Apache-2.0
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <optional>

#include "AddressSpace.h"
#include "Deadline.h"
#include "FfmpegLog.h"
#include "FileProbe.h"
#include "HandOffWire.h"
#include "InputFile.h"
#include "LibraryLog.h"
#include "OrderedPool.h"
#include "ParserRoles.h"
#include "ReportWire.h"
#include "SandboxEntry.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// Probes a file the walker opened: its descriptor is all the parser has of it.
FileReport probeHanded(HandedFile file, uint64_t timeout) {
    FileReport report;
    report.path = file.path;
    if (file.fd < 0) {
        report.error = "cannot probe: no descriptor";
        return report;
    }
    InputFile input;
    if (Result<void> adopted = input.adopt(
                std::move(file.fd), file.fromWalk ? FileKind::kRegularOnly : FileKind::kAsGiven);
        !adopted) {
        report.error = "cannot probe: " + adopted.reason();
        return report;
    }
    // The time a file may take starts when it does.
    const Deadline deadline = Deadline::fromTimeout(timeout);
    input.setDeadline(deadline);
    try {
        return probeSource(input, file.path, deadline);
    } catch (const std::bad_alloc&) {
        // This file asked for more than there is; the next may not.
        report.error = "cannot probe: out of memory";
        return report;
    }
}

// A report's bytes, within what the walker takes.
std::string reportBytes(const FileReport& report) {
    std::string bytes = encodeReport(report);
    if (bytes.size() <= kMaxReportSize) return bytes;
    FileReport tooLarge;
    tooLarge.container = report.container;
    tooLarge.error = format("cannot probe: it has %zu tracks, more than a report holds",
                            report.tracks.size());
    return encodeReport(tooLarge);
}

}  // namespace

int runProbeParser(const ProbeParserDescriptors& descriptors, const ProbeParserOptions& options) {
    Granted own;
    own.sockets = {descriptors.files};
    own.writes = {descriptors.reports, STDERR_FILENO};
    enterPolicy(ProcessPolicy::kParser, own, "quendra: probe: parser", options.verbose);
    showFfmpegLog(options.verbose);
    countLibraryLines(options.verbose);
    boundAllocatorForProbing();

    struct Probed {
        uint64_t sequence;
        FileReport report;
    };
    FileReceiver files(descriptors.files);
    const unsigned jobs = options.jobs;
    // Written where reports are sent, read where files are taken: other threads.
    std::atomic<bool> walkerThere{true};
    // Reports go back in the walk's order, so a file that takes long (a long MOV's index, a
    // damaged file probed to its end) holds back every report after it: the window is what the
    // other workers may do meanwhile, some dozens of files each, a report of a few KB apiece.
    constexpr size_t kFilesAheadPerJob = 64;
    OrderedPool<HandedFile, Probed> pool(jobs, kFilesAheadPerJob * size_t{jobs} + 16);
    pool.run(
            [&]() -> std::optional<HandedFile> {
                if (!walkerThere) return std::nullopt;
                return files.next();
            },
            [&](HandedFile handed) {
                const uint64_t sequence = handed.sequence;
                return Probed{sequence, probeHanded(std::move(handed), options.timeout)};
            },
            [&](size_t, const Probed& probed) {
                if (walkerThere && !sendReportRecord(descriptors.reports, probed.sequence,
                                                     reportBytes(probed.report))) {
                    walkerThere = false;
                }
            });
    return 0;
}

int runProbeParserProgram(const RoleArguments& arguments) {
    ProbeParserDescriptors given;
    given.files = 3;
    given.reports = 4;
    ProbeParserOptions options;
    // What this program's address space holds, FFmpeg's libraries mapped, may be fewer workers
    // than the front end asked for, which counted its own mappings.
    options.jobs = workersTheAddressSpaceHolds(
            static_cast<unsigned>(std::max<uint64_t>(1, arguments.number("jobs").value_or(1))));
    options.timeout = arguments.number("timeout").value_or(0);
    options.verbose = arguments.number("verbose").value_or(0) != 0;
    enterEmptyRoot("quendra: probe: parser", options.verbose,
                   arguments.number("threads").value_or(0));
    return runProbeParser(given, options);
}

}  // namespace quendra_tool
