// SPDX-License-Identifier: Apache-2.0
#include <android-base/properties.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <quendra.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/CodecId.h"
#include "support/DivX.h"
#include "support/HostRoot.h"
#include "support/LogCapture.h"
#include "support/PropertyStore.h"

using android::isDivXSupported;
using quendra_test::CodecId;
using quendra_test::HostRoot;

namespace {

// What the property makes of the answer for a DivX code.
enum class Verdict { kOff, kOn, kMarker };

struct PropertyCase {
    std::string value;
    Verdict verdict;
};

std::vector<PropertyCase> propertyCases() {
    std::vector<PropertyCase> cases = {
            {"", Verdict::kMarker},       {"True", Verdict::kOff},
            {"TRUE", Verdict::kOff},      {"true", Verdict::kOff},
            {"tRuE", Verdict::kOff},      {"True ", Verdict::kOff},
            {"truest", Verdict::kOff},    {"TRUEfalse", Verdict::kOff},
            {"False", Verdict::kOn},      {"FALSE", Verdict::kOn},
            {"false", Verdict::kOn},      {"fAlSe", Verdict::kOn},
            {"False ", Verdict::kOn},     {"false0", Verdict::kOn},
            {"FALSEtrue", Verdict::kOn},  {" True", Verdict::kMarker},
            {" False", Verdict::kMarker}, {"\tfalse", Verdict::kMarker},
            {"Tru", Verdict::kMarker},    {"T", Verdict::kMarker},
            {"Fals", Verdict::kMarker},   {"F", Verdict::kMarker},
            {"1", Verdict::kMarker},      {"0", Verdict::kMarker},
            {"yes", Verdict::kMarker},    {"no", Verdict::kMarker},
            {"NotSet", Verdict::kMarker}, {"Trye", Verdict::kMarker},
            {"Flase", Verdict::kMarker},
    };
    // As long as the store holds, longer than a device's values where it holds such: only the
    // prefix counts, and nothing overruns.
    const size_t longest = quendra_test::longestStoredValue(205);
    cases.push_back({"True" + std::string(longest - 4, 'x'), Verdict::kOff});
    cases.push_back({"fALSE" + std::string(longest - 5, 'x'), Verdict::kOn});
    cases.push_back({std::string(longest, 'x'), Verdict::kMarker});
    return cases;
}

bool expected(Verdict verdict, bool markerPresent) {
    switch (verdict) {
        case Verdict::kOff:
            return false;
        case Verdict::kOn:
            return true;
        case Verdict::kMarker:
            return markerPresent;
    }
    return false;
}

class DivXTest : public ::testing::Test {
  protected:
    void SetUp() override { setProperty(""); }
    void TearDown() override { setProperty(""); }

    static void setProperty(const std::string& value) {
        ASSERT_TRUE(android::base::SetProperty(quendra_test::kDisableDivxProperty, value));
    }
    void setMarker(bool present) { mRoot.setFile(quendra_test::kMarkerInRoot, present); }

    HostRoot mRoot;
};

// The table holds the library to each verdict, and the shared model (which the fuzz target and
// the tool's tests use) to the same verdicts, so the model is only as right as this table.
TEST_F(DivXTest, DecisionTableHoldsForEveryDivXCode) {
    quendra_test::LogCapture log;
    for (bool marker : {true, false}) {
        setMarker(marker);
        for (const PropertyCase& c : propertyCases()) {
            setProperty(c.value);
            for (const CodecId& id : quendra_test::divXCodes()) {
                SCOPED_TRACE(id.text + " property \"" + c.value + "\" marker " +
                             (marker ? "present" : "absent"));
                EXPECT_EQ(isDivXSupported(id.value), expected(c.verdict, marker));
                EXPECT_EQ(quendra_test::modelDivXVerdict(
                                  id.value, quendra_test::propertyAsRead(c.value), marker),
                          expected(c.verdict, marker))
                        << "the model";
            }
        }
    }
    EXPECT_TRUE(log.lines().empty()) << "the decision logs nothing";
}

TEST_F(DivXTest, OtherIdentifiersAreSupportedWhateverThePropertyAndMarker) {
    const std::vector<CodecId> others = {"XVID", "xvid", "DIV4", "div4", "DIV1", "div2",     "DivX",
                                         "Dx50", "dIVX", "Div3", "FMP4", 0u,     0xFFFFFFFFu};
    for (bool marker : {true, false}) {
        setMarker(marker);
        for (const char* value : {"True", "", "other"}) {
            setProperty(value);
            for (const CodecId& id : others) {
                SCOPED_TRACE(id.text + " property \"" + value + "\"");
                EXPECT_TRUE(isDivXSupported(id.value));
            }
        }
    }
}

TEST_F(DivXTest, ChangesAreSeenOnTheNextCall) {
    const uint32_t divx = CodecId("DIVX").value;
    setMarker(false);
    setProperty("True");
    EXPECT_FALSE(isDivXSupported(divx));
    setProperty("False");
    EXPECT_TRUE(isDivXSupported(divx));
    setProperty("");
    EXPECT_FALSE(isDivXSupported(divx));
    setMarker(true);
    EXPECT_TRUE(isDivXSupported(divx));
    setProperty("TRUE");
    EXPECT_FALSE(isDivXSupported(divx));
}

TEST_F(DivXTest, MarkerIsLookedForInSystemLibOnly) {
    mRoot.setFile("system/lib64/libvelkit.so", true);  // where a 64-bit library would be
    EXPECT_FALSE(isDivXSupported(CodecId("dx50").value));
}

TEST_F(DivXTest, RootTooLongForAPathIsAFailedOpen) {
    setMarker(true);
    // A root of PATH_MAX - 1 characters that names an existing file. Joined with the marker path
    // it no longer fits; a join cut to fit would open the root itself and answer true.
    std::string deep = mRoot.path();
    while (deep.size() + 201 < PATH_MAX - 2) deep += "/" + std::string(200, 'd');
    std::filesystem::create_directories(deep);
    std::string root = deep + "/" + std::string(PATH_MAX - 2 - deep.size(), 'f');
    ASSERT_EQ(root.size(), static_cast<size_t>(PATH_MAX - 1));
    mRoot.setFile(root.substr(mRoot.path().size() + 1), true);

    setenv("QUENDRA_HOST_ROOT", root.c_str(), 1);
    EXPECT_FALSE(isDivXSupported(CodecId("DIVX").value));

    // A root whose join fills the buffer but for its terminating NUL does not fit either: cut to
    // fit, it would name the marker's path less its last letter, which is there.
    const std::string marker = quendra_test::kMarkerPath;
    std::string exact = mRoot.path();
    while (exact.size() + 201 < PATH_MAX - marker.size() - 1) exact += "/" + std::string(200, 'e');
    exact += "/" + std::string(PATH_MAX - marker.size() - exact.size() - 1, 'e');
    ASSERT_EQ(exact.size() + marker.size(), static_cast<size_t>(PATH_MAX));
    mRoot.setFile(exact.substr(mRoot.path().size() + 1) + marker.substr(0, marker.size() - 1),
                  true);
    setenv("QUENDRA_HOST_ROOT", exact.c_str(), 1);
    EXPECT_FALSE(isDivXSupported(CodecId("DIVX").value));
    setenv("QUENDRA_HOST_ROOT", mRoot.path().c_str(), 1);
    EXPECT_TRUE(isDivXSupported(CodecId("DIVX").value));
}

size_t openDescriptors() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST_F(DivXTest, ManyCallsLeakNoDescriptor) {
    setMarker(true);
    size_t before = openDescriptors();
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(isDivXSupported(CodecId("divx").value));
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(DivXTest, ExhaustedDescriptorsAnswerFalse) {
    setMarker(true);
    const uint32_t divx = CodecId("DIVX").value;
    ASSERT_TRUE(isDivXSupported(divx));

    // Lower the limit so that filling the table is cheap, then take every descriptor left.
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = std::min<rlim_t>(saved.rlim_cur, openDescriptors() + 64);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> taken;
    for (int fd; (fd = dup(STDERR_FILENO)) >= 0;) taken.push_back(fd);

    bool answer = isDivXSupported(divx);

    for (int fd : taken) close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(isDivXSupported(divx));
}

TEST_F(DivXTest, ConcurrentCallersAgree) {
    for (bool marker : {true, false}) {
        setMarker(marker);
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 500; ++i) {
                    const CodecId& id =
                            quendra_test::divXCodes()[(t + i) % quendra_test::divXCodes().size()];
                    if (isDivXSupported(id.value) != marker) ++wrong;
                    if (!isDivXSupported(CodecId("XVID").value)) ++wrong;
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(wrong.load(), 0) << "marker " << marker;
    }
}

// Runs in a process of its own (see tests/CMakeLists.txt), before anything sets the property:
// a property that was never set is read as its default.
TEST(DivXFreshStoreTest, NeverSetPropertyFollowsTheMarker) {
    ASSERT_EQ(android::base::GetProperty(quendra_test::kDisableDivxProperty, "<absent>"),
              "<absent>");
    HostRoot root;
    for (bool marker : {true, false}) {
        root.setFile(quendra_test::kMarkerInRoot, marker);
        for (const CodecId& id : quendra_test::divXCodes()) {
            SCOPED_TRACE(id.text);
            EXPECT_EQ(isDivXSupported(id.value), marker);
        }
    }
}

}  // namespace
