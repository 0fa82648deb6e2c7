// quendra probe: the codec identifier each track of a media file stores, and what the library
// answers for it. The walk finds the files, the pool probes them on every core, and the reports
// come out in path order as they are done.

extern "C" {
#include <libavutil/log.h>
}

#include <sched.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "CommandLine.h"
#include "Commands.h"
#include "DirectoryWalk.h"
#include "DivxInputs.h"
#include "Failure.h"
#include "FileProbe.h"
#include "LibraryLog.h"
#include "Numbers.h"
#include "OrderedPool.h"
#include "ProbeReport.h"
#include "StandardOutput.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// Upper limit for --jobs, used both in the check and in the text of its error.
constexpr uint32_t kMaxJobs = 1024;

struct ProbeOptions {
    std::vector<std::string> paths;
    bool json = false;
    bool verbose = false;
    uint32_t jobs = 0;  // 0: one per core this process may run on
    DeviceState state;
};

// Prefers the affinity mask to the machine's core count: a process held to 2 of 16 cores gets 2
// jobs.
unsigned coresToRunOn() {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0) return std::max(1, CPU_COUNT(&cpus));
    // Reached when the mask cannot be read, for instance when it does not fit in cpu_set_t.
    // hardware_concurrency() may return 0 for unknown, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

// Replaces the reason given by parseDecimal() with one that also says what 0 means.
Result<uint32_t> parseJobs(const std::string& text) {
    Result<uint32_t> jobs = parseDecimal(text, kMaxJobs, "a number of jobs");
    if (jobs) return jobs;
    return Result<uint32_t>::failure(quotedText(text) +
                                     " is not a number of jobs (expected 0, for one per core, "
                                     "to " +
                                     std::to_string(kMaxJobs) + ")");
}

// Makes a report for every entry, even one that already carries an error. Such an entry is not
// probed, but it keeps its place in the output and counts in the totals like the others.
FileReport probeFound(const FoundFile& file) {
    if (!file.error) {
        // A path named by the user and one met during a walk are probed under different rules, so
        // fromWalk has to be passed on.
        return probeFile(file.path, file.fromWalk ? FileKind::kRegularOnly : FileKind::kAsGiven);
    }
    FileReport report;
    report.path = file.path;
    report.error = *file.error;
    return report;
}

void runProbe(const ProbeOptions& options) {
    // PATH is not marked as required for the parser, so an empty list reaches this point and is
    // refused before any state is changed.
    if (options.paths.empty()) {
        throw Failure(kBadInput, "probe: no file given (expected at least one PATH)");
    }
    applyDeviceState("probe", options.state);
    // FFmpeg's log level is a single setting for the whole process, so it is set before the first
    // probe starts.
    av_log_set_level(options.verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    countLibraryLines(options.verbose);

    // The list is const and outlives the pool's run, so the jobs can read files[i] by reference
    // without a lock.
    const std::vector<FoundFile> files = findFiles(options.paths);
    const unsigned jobs = options.jobs != 0 ? options.jobs : coresToRunOn();
    Totals totals;
    // The third argument grows with the job count: 8 jobs give 48. Widening jobs to size_t first
    // keeps the product out of unsigned int.
    runInOrder<FileReport>(
            files.size(), jobs, 4 * size_t{jobs} + 16,
            [&](size_t i) { return probeFound(files[i]); },
            [&](size_t, const FileReport& report) {
                // Totals holds plain counters without a lock, so the adding belongs in this
                // ordered callback and not in the probing one above.
                totals.add(report);
                emit(options.json ? jsonReport(report) : textReport(report));
            });
    // The summary is left out of JSON output, where each line has to be an object, and for a
    // single file, where it would only repeat the report.
    if (!options.json && totals.files > 1) emit("\n" + totals.summary());
    // Thrown last, so that the reports and the summary are already out when the command ends with
    // a failure status.
    if (totals.failed > 0) throw Failure(kFailed, "");  // each report has said why
}

}  // namespace

void addProbeCommand(CLI::App& app) {
    // The parser fills these fields after this function has returned. The callback's copy of the
    // pointer keeps them alive until then, so it must capture the pointer by value.
    auto options = std::make_shared<ProbeOptions>();
    CLI::App* command = app.add_subcommand(
            "probe", "The codec identifier each track of a media file stores, and the answers");
    command->add_option("PATH", options->paths,
                        "local media files, or directories to walk for their regular files");
    command->add_flag("--json", options->json, "one JSON object per file, one per line");
    addParsedOption(command, "--jobs", &options->jobs, parseJobs,
                    "files probed at once (default, and 0: one per core)")
            ->type_name("N");
    command->add_flag("--verbose", options->verbose,
                      "show the library's log lines and FFmpeg's own on stderr");
    addDeviceStateOptions(command, &options->state);
    command->footer(
            "For each track: its index and kind, the identifier the container stores (the RIFF\n"
            "format tag, the FourCC or the MP4 sample entry type) in hex and as four\n"
            "characters, FourCC2MIME's answer and \"miss\" where the library logged its line\n"
            "for an unknown identifier, isDivXSupported's answer for a DivX code (under\n"
            "--property and --root, as divx takes them), and for a WMV3 track STRUCT_C as\n"
            "dec_slm and enc_slm_bs carry it, with the frame size.\n"
            "\n"
            "A PATH is a local file, never a URL. Directories are walked in path order for their\n"
            "regular files; FIFOs, sockets, devices and symlinks to directories inside them are\n"
            "passed over. Status 0 when every file was probed, 1 when any could not be, 2 for\n"
            "bad usage. Nothing is written.");
    command->callback([options] { runProbe(*options); });
}

}  // namespace quendra_tool
