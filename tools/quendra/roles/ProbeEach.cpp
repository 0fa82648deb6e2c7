// SPDX-License-Identifier: Apache-2.0
#include "ProbeEach.h"

#include <signal.h>

#include <memory>
#include <optional>

#include "Bounds.h"
#include "Child.h"
#include "Deadline.h"
#include "HandOffWire.h"
#include "InputFile.h"
#include "ReportWire.h"
#include "Text.h"

namespace quendra_tool {

Result<std::vector<FileReport>> probeEach(const std::vector<std::string>& paths,
                                          const ProbeParserOptions& parser) {
    using Reports = Result<std::vector<FileReport>>;
    Result<ProbeParserLink> started = startLinkedProbeParser(parser);
    if (!started) return Reports::failure(started.reason(), started.kind());
    std::unique_ptr<ProbeParserLink> link = std::make_unique<ProbeParserLink>(std::move(*started));
    link->parser.showLog("quendra: rcv: parser", kLogBytesPerFile);

    // A parser that has gone shows as a failed send, not as a signal that ends the front end.
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    struct Restore {
        sigset_t mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};

    // One file at a time, its report read before the next goes: the socket never holds more
    // than a report, however many files there are.
    auto parserGone = [&] {
        return Reports::failure(link->parser.wait().describe("the parser"), FailureKind::kNotDone);
    };
    std::vector<FileReport> out(paths.size());
    std::optional<FileSender> sender(link->files.get());
    for (size_t i = 0; i < paths.size(); ++i) {
        out[i].path = paths[i];
        Result<android::base::unique_fd> opened = openInput(paths[i]);
        if (!opened) {
            out[i].error = "cannot probe: " + opened.reason();
            continue;
        }
        const uint64_t sequence = i + 1;
        // Each file handed over may have the parser say this much more on its standard error.
        link->parser.allowLog(kLogBytesPerFile);
        if (!sender->add(sequence, paths[i], std::move(*opened), false) || !sender->send()) {
            return parserGone();
        }
        sender->takeSent();
        // The deadline is kept here, whatever the parser does: past it the file is given up,
        // and a new parser takes the files after it.
        const Deadline deadline = Deadline::fromTimeout(parser.timeout);
        bool late = false;
        Result<std::optional<ReportRecord>> read = readReportRecord(link->reports, deadline, &late);
        if (late) {
            out[i].error = "cannot probe: " + deadline.reason();
            sender.reset();
            link.reset();
            Result<ProbeParserLink> again = startLinkedProbeParser(parser);
            if (!again) return Reports::failure(again.reason(), again.kind());
            link = std::make_unique<ProbeParserLink>(std::move(*again));
            link->parser.showLog("quendra: rcv: parser", kLogBytesPerFile);
            sender.emplace(link->files.get());
            continue;
        }
        if (!read) return Reports::failure(read.reason(), FailureKind::kNotDone);
        if (!*read) return parserGone();
        if ((*read)->sequence != sequence) {
            return Reports::failure(
                    format("the parser sent a report for file %llu, not for the one handed over "
                           "(%llu)",
                           static_cast<unsigned long long>((*read)->sequence),
                           static_cast<unsigned long long>(sequence)),
                    FailureKind::kNotDone);
        }
        Result<FileReport> decoded = decodeReport((*read)->bytes);
        if (!decoded) {
            return Reports::failure("the parser sent " + decoded.reason(), FailureKind::kNotDone);
        }
        decoded->path = paths[i];
        out[i] = std::move(*decoded);
    }
    return out;
}

}  // namespace quendra_tool
