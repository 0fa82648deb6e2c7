// SPDX-License-Identifier: Apache-2.0
// quendra probe: the codec identifier each track of a media file stores, and what the library
// answers for it. The walk finds the files, the pool probes them on every core, and the reports
// come out in path order as they are done.

#include <sched.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "AddressSpace.h"
#include "CommandLine.h"
#include "Commands.h"
#include "DeviceOptions.h"
#include "DivxInputs.h"
#include "Failure.h"
#include "FileHandOff.h"
#include "LibraryAnswers.h"
#include "LibraryIdentifiers.h"
#include "LibraryLog.h"
#include "Numbers.h"
#include "ProbeFrontEnd.h"
#include "ProgressLine.h"
#include "ReportFields.h"
#include "ReportFormats.h"
#include "StandardError.h"
#include "StandardOutput.h"
#include "Text.h"
#include "Verdict.h"

namespace quendra_tool {
namespace {

constexpr uint32_t kMaxJobs = 1024;
constexpr uint32_t kDefaultTimeout = 60;  // seconds

struct ProbeOptions {
    std::vector<std::string> paths;
    const ReportFormat* format = &reportFormats().front();
    bool json = false;
    FieldSelection fields = FieldSelection::all();
    bool refused = false;  // only the tracks a device refuses
    bool verbose = false;
    bool follow = false;                                  // symlinks inside folders, as find -L
    uint32_t jobs = 0;                                    // 0: one per core this process may run on
    uint64_t timeout = uint64_t{kDefaultTimeout} * 1000;  // milliseconds
    DeviceState state;
};

unsigned coresToRunOn() {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0) return std::max(1, CPU_COUNT(&cpus));
    return std::max(1u, std::thread::hardware_concurrency());
}

Result<uint32_t> parseJobs(const std::string& text) {
    Result<uint32_t> jobs = parseDecimal(text, kMaxJobs, "a number of jobs");
    if (jobs) return jobs;
    return Result<uint32_t>::failure(quotedText(text) +
                                     " is not a number of jobs (expected 0, for one per core, "
                                     "to " +
                                     std::to_string(kMaxJobs) + ")");
}

// The file standard output writes to, where it is a regular file: the walk passes over it.
std::optional<FileIdentity> outputFile() {
    struct stat st;
    if (fstat(STDOUT_FILENO, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino};
}

// `--format help` and `--fields help` list the choices and end the run, as systemctl --type=help
// does: the bash completion asks the tool this way, so that it offers what the tool has.
void listAndExit(const std::string& list) {
    emit(list);
    throw CLI::Success();
}

Result<const ReportFormat*> parseFormat(const std::string& text) {
    if (text == "help") listAndExit(reportFormatList());
    if (const ReportFormat* format = findReportFormat(text)) return format;
    return Result<const ReportFormat*>::failure(quotedText(text) + " is not a format (expected " +
                                                reportFormatNames() + ")");
}

Result<FieldSelection> parseFields(const std::string& text) {
    if (text == "help") listAndExit(fieldList());
    return FieldSelection::parse(text);
}

// --format's value as the help shows it, "text|json|csv", which the bash completion offers.
std::string formatChoices() {
    std::string choices;
    for (const ReportFormat& format : reportFormats()) {
        choices += (choices.empty() ? "" : "|") + std::string(format.name);
    }
    return choices;
}

// --format's help: each format's name and what it writes.
std::string formatHelp() {
    std::string help = "the report:";
    for (const ReportFormat& format : reportFormats()) {
        help += std::string(" ") + format.name + " (" + format.description + ")";
        if (&format == &reportFormats().front()) help += ", the default";
        help += &format == &reportFormats().back() ? "" : ";";
    }
    return help + "; --format help lists them";
}

// A file that could not be probed, or was read with a problem, says so on standard error too,
// whatever the format: one line, its name as `ls` shows it. Empty where it was read well.
std::string failureLine(const FileReport& report) {
    const std::optional<std::string>& reason = report.error ? report.error : report.problem;
    if (!reason) return "";
    return "quendra: probe: " + shownName(report.path) + ": " + *reason + "\n";
}

// --refused's help, with the verdicts it keeps.
std::string refusedHelp() {
    std::vector<std::string> words;
    for (const VerdictName& name : verdicts()) {
        if (name.refused) words.push_back(name.word);
    }
    return "only the tracks a device refuses (verdict " + wordList(words) +
           "), and the files that failed";
}

// probe's help under its options: what a report holds, each verdict from the table of them.
// The containers whose identifiers the library is asked about, as a sentence lists them.
std::string containerList() {
    const std::vector<std::string> names = containersWithLibraryIdentifiers();
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    }
    return list;
}

std::string footer() {
    std::string verdictList;
    for (const VerdictName& name : verdicts()) {
        verdictList +=
                std::string(verdictList.empty() ? "" : "; ") + name.word + " (" + name.help + ")";
    }
    return "For each track: its verdict, whether a device takes it, and why; its index and kind, "
           "the identifier the container stores (the RIFF format tag, the FourCC or the MP4 "
           "sample entry type) in hex and as four characters, FourCC2MIME's answer and \"miss\" "
           "where the library logged its line for an unknown identifier, isDivXSupported's "
           "answer for a DivX code (under --property and --root, as divx takes them), and for a "
           "WMV3 track STRUCT_C as dec_slm and enc_slm_bs carry it, with the frame size; then "
           "what the container says of it, as ffprobe does. --fields help lists the fields.\n"
           "\n"
           "The library is asked only about identifiers of the kinds it answers for, which these "
           "containers store: " +
           containerList() +
           ". Elsewhere (an MPEG-TS stream type, a native codec id) no identifier is shown, and "
           "FFmpeg's codec name says what the track is.\n"
           "\n"
           "Verdicts: " +
           verdictList +
           ".\n"
           "\n"
           "A PATH is a local file, never a URL. Directories are walked in path order for their "
           "regular files, as find -type f walks: FIFOs, sockets, devices and symlinks inside "
           "them are passed over (under --follow a symlink counts for what it leads to, as "
           "find -L). A PATH itself is followed as given. The file standard output is "
           "redirected to is passed over where a walk finds it, by any name, as ripgrep passes "
           "over its own output. Each file is read alone: one that names others to read (a "
           "playlist) is an error, and so is one not read within --timeout. A file that could "
           "not be probed is its record in the report and one line on stderr. Status 0 when "
           "every file was probed, 1 when any could not be, 2 for bad usage. Nothing is "
           "written.\n"
           "\n" +
           divxRule();
}

// The walker's side of probe (FileHandOff.h): it walks, hands each file to the parser, asks the
// library of each report that comes back, and writes the report for the front end, with a
// failed file's line for standard error; where the front end shows a progress line, it says
// every so often how far it has got. Returns the run's status: each failure has said why.
int walkAndReport(const WalkerDescriptors& given, const ProbeOptions& options, ReportWriter& writer,
                  const ProbeParserOptions& parser, std::optional<FileIdentity> passOver,
                  bool progress) {
    std::unique_ptr<FileHandOff> files = FileHandOff::start(
            given, options.paths, options.follow ? Links::kFollow : Links::kPassOver, parser,
            passOver);
    std::atomic<uint64_t> done{0};
    std::mutex ticking;
    std::condition_variable over;
    bool ended = false;
    std::thread ticker;
    if (progress) {
        ticker = std::thread([&] {
            std::unique_lock<std::mutex> lock(ticking);
            while (!over.wait_for(lock, std::chrono::milliseconds(200), [&] { return ended; })) {
                files->sayProgress(done);
            }
        });
    }
    auto stopTicker = [&] {
        {
            std::lock_guard<std::mutex> lock(ticking);
            ended = true;
        }
        over.notify_all();
        if (ticker.joinable()) ticker.join();
    };
    Totals totals;
    writeToFrontEnd(WalkerStream::kOutput, writer.begin());
    while (std::optional<FileReport> report = files->nextReport()) {
        askLibrary(&*report);
        totals.add(*report);
        if (!options.refused || keepRefused(&*report)) {
            writeToFrontEnd(WalkerStream::kOutput, writer.file(*report));
            const std::string failed = failureLine(*report);
            if (!failed.empty()) writeToFrontEnd(WalkerStream::kError, failed);
        }
        ++done;
    }
    stopTicker();
    if (files->failure()) {
        fprintf(stderr, "quendra: probe: %s; files after the last one reported were not probed\n",
                files->failure()->c_str());
        return kFailed;
    }
    writeToFrontEnd(WalkerStream::kOutput, writer.end(totals));
    return totals.failed > 0 ? kFailed : 0;  // each report has said why
}

// The front end's side: the walker's report copied to standard output and its failed files'
// lines to standard error, and the progress line, which they share the terminal with a line at
// a time.
void runProbe(const ProbeOptions& options) {
    applyDeviceState("probe", options.state);
    countLibraryLines(options.verbose);
    const ReportFormat& reportFormat = options.json ? *findReportFormat("json") : *options.format;
    const std::unique_ptr<ReportWriter> writer = reportFormat.make(options.fields);

    ProbeParserOptions parser;
    parser.jobs = workersTheAddressSpaceHolds(options.jobs != 0 ? options.jobs : coresToRunOn());
    parser.timeout = options.timeout;
    parser.verbose = options.verbose;
    // Read here: the walker's standard output is the front end's pipe.
    const std::optional<FileIdentity> passOver = outputFile();

    ProgressLine line(true, std::chrono::seconds(1));
    const bool progress = line.shown();
    const auto started = std::chrono::steady_clock::now();
    ProbeFrontEndHooks hooks;
    hooks.output = [&line](const std::string& bytes) {
        // A report on the same terminal starts on a clean line.
        const std::unique_lock<std::mutex> held = line.beforeOutput();
        emit(bytes);
    };
    hooks.error = [](const std::string& text) {
        // Standard error's own line, around the progress line.
        writeErrorLines(printableMessage(text.substr(0, text.find_last_not_of('\n') + 1)) + "\n");
    };
    hooks.progress = [&line, started](uint64_t done, uint64_t found) {
        if (!line.due()) return;
        const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        line.draw(format("probe: %llu done, %llu found so far, %.1f files/s",
                         static_cast<unsigned long long>(done),
                         static_cast<unsigned long long>(found),
                         seconds > 0 ? static_cast<double>(done) / seconds : 0.0));
    };
    Result<int> ended = runProbeFrontEnd(
            parser,
            [&](const WalkerDescriptors& given) {
                return walkAndReport(given, options, *writer, parser, passOver, progress);
            },
            hooks);
    line.clear();
    if (!ended) throw Failure(kFailed, "probe: " + ended.reason());
    if (*ended != 0) throw Failure(*ended, "");
}

}  // namespace

void addProbeCommand(CLI::App& app) {
    auto options = std::make_shared<ProbeOptions>();
    CLI::App* command = app.add_subcommand(kProbeCommand.name, kProbeCommand.description);
    command->add_option("PATH", options->paths,
                        "local media files, or directories to walk for their regular files")
            ->required();
    CLI::Option* format =
            addParsedOption(command, "--format", &options->format, parseFormat, formatHelp())
                    ->type_name(formatChoices());
    command->add_flag("--json", options->json, "the same as --format json")->excludes(format);
    addParsedOption(command, "--fields", &options->fields, parseFields,
                    "only these fields, in every format, in the order that --fields help lists "
                    "them in; text starts each file's line with its path all the same")
            ->type_name("NAME,...");
    command->add_flag("--refused", options->refused, refusedHelp());
    addParsedOption(command, "-j,--jobs", &options->jobs, parseJobs,
                    "files probed at once (default, and 0: one per core)")
            ->type_name("N");
    addTimeoutOption(command, &options->timeout,
                     "the longest one file may take, in seconds, a fraction if wanted (default "
                     "60; 0: no limit)");
    command->add_flag("-L,--follow", options->follow,
                      "follow symlinks inside directories, as find -L does");
    command->add_flag("-v,--verbose", options->verbose,
                      "show the library's log lines and FFmpeg's own on stderr");
    addDeviceStateOptions(command, &options->state);
    command->footer(footer());
    command->callback([options] { runProbe(*options); });
}

}  // namespace quendra_tool
