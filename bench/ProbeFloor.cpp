// SPDX-License-Identifier: Apache-2.0
// probe_floor FOLDER [THREADS]: FFmpeg's own work on the files probe reports on, and nothing
// else: one process, THREADS threads (default: one per core this process may run on, as probe
// has), each taking the next file of FOLDER's walk and opening it as ffprobe does
// (avformat_open_input on its name, every MPEG-TS program map read, then
// avformat_find_stream_info), then closing it. No sandbox, no hand-over, no report: the floor
// under probe's time on a folder. Prints the files, and how many FFmpeg could not open.

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <sched.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

unsigned coresToRunOn() {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0 && CPU_COUNT(&cpus) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&cpus));
    }
    return 1;
}

// The work ffprobe does on a file before it prints anything of it.
bool openAndFindStreamInfo(const std::string& path) {
    AVFormatContext* context = nullptr;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "scan_all_pmts", "1", 0);
    const int opened = avformat_open_input(&context, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) return false;
    const int found = avformat_find_stream_info(context, nullptr);
    avformat_close_input(&context);
    return found >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: probe_floor FOLDER [THREADS]\n");
        return 2;
    }
    const unsigned threads = argc == 3 ? static_cast<unsigned>(atoi(argv[2])) : coresToRunOn();
    av_log_set_level(AV_LOG_QUIET);

    // The walk, then the opens: probe's walker also lists a folder ahead of its parser.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[1])) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }

    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(1u, threads); ++t) {
        workers.emplace_back([&] {
            for (size_t f = next++; f < files.size(); f = next++) {
                if (!openAndFindStreamInfo(files[f])) ++failed;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    printf("%zu files, %zu that FFmpeg could not read\n", files.size(), failed.load());
    return 0;
}
