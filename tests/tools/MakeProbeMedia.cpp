// SPDX-License-Identifier: Apache-2.0
// make_probe_media FOLDER: makes ProbeTest's media into FOLDER, emptied first, so that ctest's
// fixture makes them once for every ProbeTest process. The files are made a few at a time: each
// is an ffmpeg or make_wmv3 process of its own, most of whose time is its start.

#include <stdio.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/Media.h"
#include "tools/ProbeMedia.h"

namespace {

// Makes |c| in folder |dir|. Returns "" or what the maker said.
std::string make(const quendra_test::MediaCase& c, const std::string& dir) {
    const std::string out = dir + "/" + c.name;
    return c.wmv3 ? quendra_test::makeWmv3(out, c.make)
                  : quendra_test::ffmpeg(quendra_test::inputsFor(c), c.make, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_probe_media FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (!std::filesystem::create_directories(dir, error) || error) {
        fprintf(stderr, "%s: %s\n", dir.c_str(), error.message().c_str());
        return 1;
    }

    const std::vector<quendra_test::MediaCase>& cases = quendra_test::mediaCases();
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::vector<std::string> failures;
    std::vector<std::thread> makers;
    for (int i = 0; i < 4; ++i) {
        makers.emplace_back([&] {
            for (size_t c = next++; c < cases.size(); c = next++) {
                const std::string said = make(cases[c], dir);
                if (said.empty()) continue;
                const std::lock_guard<std::mutex> hold(lock);
                failures.push_back(std::string(cases[c].name) + ": " + said);
            }
        });
    }
    for (std::thread& maker : makers) maker.join();
    for (const std::string& failure : failures) fprintf(stderr, "%s\n", failure.c_str());
    return failures.empty() ? 0 : 1;
}
