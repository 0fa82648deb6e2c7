// quendra probe: the codec identifier each track of a media file stores, and what the library
// answers for it. Files are read on a pool of threads, one libavformat context per file, and
// reported in path order as they are done.

#include <android/log.h>
#include <quendra.h>
#include <sched.h>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "CommandLine.h"
#include "Commands.h"
#include "DivxInputs.h"
#include "Listing.h"
#include "MediaReader.h"
#include "ProbeReport.h"
#include "StandardOutput.h"

namespace fs = std::filesystem;

namespace quendra_tool {
namespace {

struct ProbeOptions {
    std::vector<std::string> paths;
    bool json = false;
    bool verbose = false;
    uint32_t jobs = 0;  // 0: one per core this process may run on
};

// A file to probe, or a path that could not be walked.
struct Item {
    std::string path;
    std::string error;
};

// Files in path order: each directory's entries sorted, depth first. A path named on the
// command line is followed wherever it leads; inside a walk, a symlink to a directory is not.
void walk(const fs::path& directory, std::vector<Item>* items) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        entries.push_back(*it);
    }
    if (error) {
        items->push_back({directory.string(), "cannot list the directory: " + error.message()});
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().native() < b.path().native();
              });
    for (const fs::directory_entry& entry : entries) {
        std::error_code ignored;
        if (entry.is_symlink(ignored)) {
            if (!fs::is_directory(entry.path(), ignored)) items->push_back({entry.path(), {}});
        } else if (entry.is_directory(ignored)) {
            walk(entry.path(), items);
        } else {
            items->push_back({entry.path(), {}});
        }
    }
}

std::vector<Item> collect(const std::vector<std::string>& paths) {
    std::vector<Item> items;
    for (const std::string& path : paths) {
        std::error_code ignored;
        if (fs::is_directory(path, ignored)) {
            walk(path, &items);
        } else {
            items.push_back({path, {}});
        }
    }
    return items;
}

// The library logs one line for every identifier it does not know. The logger counts the line
// against the track being asked about on the logging thread, and shows it only when asked to.
thread_local int* tLoggedLines = nullptr;
std::atomic<bool> gShowLibraryLog{false};

void countLibraryLine(const struct __android_logger_data* data, const char* message) {
    if (tLoggedLines != nullptr) ++*tLoggedLines;
    if (gShowLibraryLog) __android_log_stderr_logger(data, message);
}

TrackReport askLibrary(const MediaTrack& track) {
    TrackReport report;
    report.index = track.index;
    report.kind = track.kind;
    report.video = track.type == AVMEDIA_TYPE_VIDEO;
    report.width = track.width;
    report.height = track.height;
    // A track whose container stores no identifier is not asked about: 0 would be a miss that
    // says nothing of the track.
    if (track.codecTag == 0) return report;

    report.codecId = track.codecTag;
    int logged = 0;
    tLoggedLines = &logged;
    report.mime = android::FourCC2MIME(track.codecTag);
    tLoggedLines = nullptr;
    report.miss = logged > 0;

    if (isDivXCode(track.codecTag)) {
        report.divxSupported = android::isDivXSupported(track.codecTag);
        report.divxInputs = readDivxInputs().describe();
    }
    if (track.isWmv3() && track.extradataSize >= 4) {
        unsigned char structC[4];
        std::copy(track.extradata, track.extradata + 4, structC);
        android::VC1_SL_META meta = {};
        android::dec_slm(&meta, structC, track.width, track.height);
        unsigned char header[36];
        android::enc_slm_bs(header, &meta);
        report.structC = format("%02X%02X%02X%02X", header[8], header[9], header[10], header[11]);
    }
    return report;
}

FileReport probe(const Item& item) {
    FileReport report;
    report.path = item.path;
    if (!item.error.empty()) {
        report.error = item.error;
        return report;
    }
    MediaReader reader;
    std::string error = reader.open(item.path);
    if (!error.empty()) {
        report.error = "cannot probe: " + error;
        return report;
    }
    report.container = reader.container();
    for (const MediaTrack& track : reader.tracks()) report.tracks.push_back(askLibrary(track));
    return report;
}

struct Totals {
    size_t files = 0, tracks = 0, misses = 0, failed = 0;
    size_t divxSupported = 0, divxRefused = 0;

    void add(const FileReport& file) {
        ++files;
        if (file.error) ++failed;
        for (const TrackReport& track : file.tracks) {
            ++tracks;
            if (track.miss) ++misses;
            if (track.divxSupported) ++(*track.divxSupported ? divxSupported : divxRefused);
        }
    }
};

unsigned defaultJobs() {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0) return std::max(1, CPU_COUNT(&cpus));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Probes |items| on |jobs| threads and hands each file's report to |done| in the items' order.
// Workers run at most a window of files ahead of the printing, so memory stays bounded however
// many files there are.
template <typename Done>
void probeInOrder(const std::vector<Item>& items, unsigned jobs, Done done) {
    struct Slot {
        std::unique_ptr<FileReport> report;
    };
    std::vector<Slot> slots(items.size());
    const size_t window = 4 * size_t{jobs} + 16;
    std::mutex mutex;
    std::condition_variable changed;
    size_t next = 0, printed = 0;
    bool stop = false;

    auto work = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        while (true) {
            changed.wait(lock,
                         [&] { return stop || next >= items.size() || next < printed + window; });
            if (stop || next >= items.size()) return;
            size_t i = next++;
            lock.unlock();
            auto report = std::make_unique<FileReport>(probe(items[i]));
            lock.lock();
            slots[i].report = std::move(report);
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (unsigned j = 0; j < std::min<size_t>(jobs, items.size()); ++j) workers.emplace_back(work);
    auto finish = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& worker : workers) worker.join();
    };

    try {
        for (size_t i = 0; i < items.size(); ++i) {
            std::unique_ptr<FileReport> report;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return slots[i].report != nullptr; });
                report = std::move(slots[i].report);
            }
            done(*report);
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++printed;
            }
            changed.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void runProbe(const ProbeOptions& options) {
    if (options.paths.empty()) {
        throw UsageError("probe: no file given (expected at least one PATH)");
    }
    av_log_set_level(options.verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    gShowLibraryLog = options.verbose;
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    __android_log_set_logger(countLibraryLine);

    std::vector<Item> items = collect(options.paths);
    Totals totals;
    probeInOrder(items, options.jobs != 0 ? options.jobs : defaultJobs(),
                 [&](const FileReport& report) {
                     totals.add(report);
                     emit(options.json ? jsonReport(report) : textReport(report));
                 });
    if (!options.json && totals.files > 1) {
        emit(
                format("\n%zu files, %zu tracks, %zu misses, DivX %zu supported and %zu not, "
                       "%zu files failed\n",
                       totals.files, totals.tracks, totals.misses, totals.divxSupported,
                       totals.divxRefused, totals.failed));
    }
    if (totals.failed > 0) throw Failure(1, "");
}

Parsed<uint32_t> parseJobs(const std::string& text) {
    Parsed<uint32_t> parsed = parseDecimal(text, 1024);
    if (parsed.value && *parsed.value == 0) {
        return Parsed<uint32_t>::fail(quotedText(text) +
                                      " is not a number of threads (expected 1 to 1024)");
    }
    return parsed;
}

}  // namespace

void addProbeCommand(CLI::App& app) {
    auto options = std::make_shared<ProbeOptions>();
    CLI::App* command = app.add_subcommand(
            "probe", "The codec identifier each track of a media file stores, and the answers");
    command->add_option("PATH", options->paths,
                        "media files, or directories to walk (symlinks to directories are not "
                        "followed)");
    command->add_flag("--json", options->json, "one JSON object per file, one per line");
    addParsedOption(command, "--jobs", &options->jobs, parseJobs,
                    "files probed at once (default: one per core)")
            ->type_name("N");
    command->add_flag("--verbose", options->verbose,
                      "show the library's log lines and FFmpeg's own on stderr");
    command->footer(
            "For each track: its index and kind, the identifier the container stores (the RIFF\n"
            "format tag, the FourCC or the MP4 sample entry type) in hex and as four\n"
            "characters, FourCC2MIME's answer and \"miss\" where the library logged its line\n"
            "for an unknown identifier, isDivXSupported's answer for a DivX code, and for a WMV3\n"
            "track STRUCT_C as dec_slm and enc_slm_bs carry it, with the frame size.\n"
            "\n"
            "Status 0 when every file was probed, 1 when any could not be, 2 for bad usage.\n"
            "Nothing is written.");
    command->callback([options] { runProbe(*options); });
}

}  // namespace quendra_tool
