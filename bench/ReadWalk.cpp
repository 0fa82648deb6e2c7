// SPDX-License-Identifier: Apache-2.0
// read_walk SPANS FOLDER [THREADS]: the floor under probe's time on a folder. It walks FOLDER as
// probe does, and reads of each file the same bytes probe reads of it, no more: the spans
// (offset, length) that SPANS lists for its kind, on THREADS threads (default: one per core this
// process may run on, as probe has). A file is of kind K when its name ends in "-K"; a file of
// no listed kind is opened and closed, unread.
//
// SPANS has a line for each kind: "KIND OFFSET LENGTH OFFSET LENGTH ...", as bench/media writes
// it from what strace saw probe read. Prints the files and the bytes read.

#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using Spans = std::vector<std::pair<off_t, size_t>>;

std::unordered_map<std::string, Spans> readSpans(const char* path) {
    std::unordered_map<std::string, Spans> kinds;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        if (!(words >> kind)) continue;
        Spans& spans = kinds[kind];
        long long offset = 0, length = 0;
        while (words >> offset >> length) {
            spans.emplace_back(static_cast<off_t>(offset), static_cast<size_t>(length));
        }
    }
    return kinds;
}

unsigned coresToRunOn() {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0 && CPU_COUNT(&cpus) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&cpus));
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        fprintf(stderr, "usage: read_walk SPANS FOLDER [THREADS]\n");
        return 2;
    }
    const std::unordered_map<std::string, Spans> kinds = readSpans(argv[1]);
    const unsigned threads = argc == 4 ? static_cast<unsigned>(atoi(argv[3])) : coresToRunOn();

    // The walk, then the reads: probe's walker also lists a folder ahead of its parser.
    std::vector<std::pair<std::string, const Spans*>> files;
    static const Spans kNothing;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[2])) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename();
        const size_t dash = name.find('-');
        auto kind = dash == std::string::npos ? kinds.end() : kinds.find(name.substr(dash + 1));
        files.emplace_back(entry.path(), kind == kinds.end() ? &kNothing : &kind->second);
    }

    std::atomic<size_t> next{0};
    std::atomic<unsigned long long> total{0};
    std::vector<std::thread> readers;
    for (unsigned t = 0; t < std::max(1u, threads); ++t) {
        readers.emplace_back([&] {
            std::vector<char> buffer;
            unsigned long long bytes = 0;
            for (size_t f = next++; f < files.size(); f = next++) {
                const int fd = open(files[f].first.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
                if (fd < 0) continue;
                struct stat st;
                fstat(fd, &st);
                for (const auto& [offset, length] : *files[f].second) {
                    if (buffer.size() < length) buffer.resize(length);
                    const ssize_t n = pread(fd, buffer.data(), length, offset);
                    if (n > 0) bytes += static_cast<unsigned long long>(n);
                }
                close(fd);
            }
            total += bytes;
        });
    }
    for (std::thread& reader : readers) reader.join();
    printf("%zu files, %llu bytes\n", files.size(), total.load());
    return 0;
}
