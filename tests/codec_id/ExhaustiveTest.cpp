// SPDX-License-Identifier: Apache-2.0
// Every one of the 2^32 codec identifiers through FourCC2MIME: exactly the identifiers of the
// table hit, each to its own constant and silently, and every other one answers the unknown type
// with exactly one error line. A case label the table does not list, or one answering the wrong
// constant, fails here whatever identifier it is.
//
// liblog serialises its writers, so threads sharing one logger run slower than one thread: the
// range is split over processes instead, one per usable core, each reporting through a pipe.

#include <LiblogLogger.h>
#include <android/log.h>
#include <gtest/gtest.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <quendra.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "support/Cores.h"
#include "support/KnownMappings.h"

namespace {

constexpr uint64_t kIds = uint64_t{1} << 32;

// Lines logged, and lines that are not the library's one line for a miss.
uint64_t gLines = 0;
uint64_t gStrangeLines = 0;

void countLine(const quendra_liblog::Line& line) {
    ++gLines;
    if (line.priority != ANDROID_LOG_ERROR || line.tag == nullptr ||
        strcmp(line.tag, "QuendraLib") != 0 || line.text == nullptr ||
        strcmp(line.text, "should not be here.") != 0) {
        ++gStrangeLines;
    }
}

struct Known {
    uint32_t id;
    const char* mime;
    bool operator<(const Known& other) const { return id < other.id; }
};

// What one process found in its range; plain data, so it crosses a pipe as bytes.
struct Tally {
    uint64_t hits = 0;
    uint64_t wrongHits = 0;    // a table identifier answered wrongly, or logged
    uint64_t wrongMisses = 0;  // another identifier hit, or missed without exactly one line
    uint64_t strangeLines = 0;
    uint64_t firstWrong = kIds;

    void add(const Tally& other) {
        hits += other.hits;
        wrongHits += other.wrongHits;
        wrongMisses += other.wrongMisses;
        strangeLines += other.strangeLines;
        firstWrong = std::min(firstWrong, other.firstWrong);
    }
};

// Walks [begin, end) in order beside the sorted table, so telling a hit costs nothing.
Tally scan(const std::vector<Known>& known, uint64_t begin, uint64_t end) {
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    quendra_liblog::setLogger<countLine>();
    Tally tally;
    auto next = std::lower_bound(known.begin(), known.end(),
                                 Known{static_cast<uint32_t>(begin), nullptr});
    for (uint64_t v = begin; v < end; ++v) {
        const uint32_t id = static_cast<uint32_t>(v);
        const uint64_t before = gLines;
        const char* mime = android::FourCC2MIME(id);
        const uint64_t lines = gLines - before;
        bool wrong;
        if (next != known.end() && next->id == id) {
            ++tally.hits;
            wrong = mime != next->mime || lines != 0;
            tally.wrongHits += wrong;
            ++next;
        } else {
            wrong = mime != android::MEDIA_MIMETYPE_UNKNOWN || lines != 1;
            tally.wrongMisses += wrong;
        }
        if (wrong && v < tally.firstWrong) tally.firstWrong = v;
    }
    tally.strangeLines = gStrangeLines;
    return tally;
}

TEST(FourCC2MIMEExhaustive, OnlyTheTableHitsAndEveryMissLogsOneLine) {
    std::vector<Known> known;
    for (const quendra_test::Mapping& row : quendra_test::knownMappings()) {
        for (const quendra_test::CodecId& id : row.ids) known.push_back({id.value, *row.constant});
    }
    std::sort(known.begin(), known.end());
    ASSERT_EQ(known.size(), 148u);

    struct Child {
        pid_t pid;
        int fd;
    };
    std::vector<Child> children;
    const unsigned parts = quendra_test::usableCores();
    for (unsigned part = 0; part < parts; ++part) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0) << strerror(errno);
        const pid_t pid = fork();
        ASSERT_NE(pid, -1) << strerror(errno);
        if (pid == 0) {
            close(fds[0]);
            const Tally tally = scan(known, kIds * part / parts, kIds * (part + 1) / parts);
            const bool sent = write(fds[1], &tally, sizeof(tally)) == sizeof(tally);
            _exit(sent ? 0 : 1);
        }
        close(fds[1]);
        children.push_back({pid, fds[0]});
    }

    Tally total;
    for (const Child& child : children) {
        Tally tally;
        const ssize_t got = TEMP_FAILURE_RETRY(read(child.fd, &tally, sizeof(tally)));
        close(child.fd);
        int status = 0;
        ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "a scanning process failed, status " << status;
        ASSERT_EQ(got, static_cast<ssize_t>(sizeof(tally)));
        total.add(tally);
    }

    EXPECT_EQ(total.hits, known.size());
    EXPECT_EQ(total.wrongHits, 0u) << "table identifiers answered wrongly or logged";
    EXPECT_EQ(total.wrongMisses, 0u)
            << "identifiers outside the table hit, or missed without exactly one line";
    EXPECT_EQ(total.strangeLines, 0u) << "lines other than the library's miss line";
    EXPECT_EQ(total.firstWrong, kIds)
            << "first wrong identifier: 0x" << std::hex << total.firstWrong;
}

}  // namespace
