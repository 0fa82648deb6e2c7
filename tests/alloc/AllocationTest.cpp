// SPDX-License-Identifier: Apache-2.0
// The library's calls into the platform, seen from below: this program replaces the C
// library's allocator entry points, fopen and fclose, libcutils' property_get and liblog's
// __android_log_print with recording ones. The dynamic linker binds libquendra.so to them, so
// every allocation and platform call the library makes on the recording thread is seen, in
// order, with its arguments.

#include <android-base/properties.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <quendra.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/CodecId.h"
#include "support/DivX.h"
#include "support/HostRoot.h"
#include "support/KnownMappings.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

using quendra_test::kMarkerPath;

thread_local bool tCounting = false;
std::atomic<int> gAllocations{0};

void count() {
    if (tCounting) ++gAllocations;
}

// A platform call as the library made it. The record is a fixed array, so that recording
// allocates nothing of its own.
struct Call {
    char what[24];
    char first[160];   // the path, key or tag
    char second[160];  // the mode, default value or format
    int priority;
};
constexpr int kMaxCalls = 16;
thread_local bool tRecording = false;
thread_local Call tCalls[kMaxCalls];
thread_local int tCallCount = 0;
// Where the device's path leads while a test stands in for a device's system image.
thread_local const char* tDeviceMarker = nullptr;

void record(const char* what, const char* first, const char* second, int priority = 0) {
    if (!tRecording || tCallCount == kMaxCalls) return;
    Call& call = tCalls[tCallCount++];
    snprintf(call.what, sizeof(call.what), "%s", what);
    snprintf(call.first, sizeof(call.first), "%s", first ? first : "(null)");
    snprintf(call.second, sizeof(call.second), "%s", second ? second : "(null)");
    call.priority = priority;
}

template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
    count();
    return __libc_malloc(size);
}
void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t size) {
    count();
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) {
    count();
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : ENOMEM;
}
void free(void* p) {
    __libc_free(p);
}

FILE* fopen(const char* path, const char* mode) {
    static auto real = next<FILE* (*)(const char*, const char*)>("fopen");
    record("fopen", path, mode);
    if (tRecording && tDeviceMarker != nullptr && strcmp(path, kMarkerPath) == 0) {
        return real(tDeviceMarker, mode);
    }
    return real(path, mode);
}

int fclose(FILE* file) {
    static auto real = next<int (*)(FILE*)>("fclose");
    record("fclose", "", "");
    return real(file);
}

int property_get(const char* key, char* value, const char* defaultValue) {
    static auto real = next<int (*)(const char*, char*, const char*)>("property_get");
    record("property_get", key, defaultValue);
    return real(key, value, defaultValue);
}

// Records the line instead of writing it: a logger that allocates nothing.
int __android_log_print(int priority, const char* tag, const char* format, ...) {
    record("__android_log_print", tag, format, priority);
    return 1;
}
}

namespace {

using quendra_test::CodecId;

template <typename F>
int allocationsDuring(F work) {
    gAllocations = 0;
    tCounting = true;
    work();
    tCounting = false;
    return gAllocations.load();
}

template <typename F>
std::vector<Call> callsDuring(F work) {
    tCallCount = 0;
    tRecording = true;
    work();
    tRecording = false;
    return std::vector<Call>(tCalls, tCalls + tCallCount);
}

std::string describe(const std::vector<Call>& calls) {
    std::string text;
    for (const Call& c : calls)
        text += std::string(c.what) + "(" + c.first + ", " + c.second + ") ";
    return text.empty() ? "no call" : text;
}

TEST(Allocation, TheCounterSeesAllocationsInsideTheLibrary) {
    EXPECT_GT(allocationsDuring([] { free(strdup("x")); }), 0);
    // A DivX code that reaches the marker probe opens a C-library FILE, which allocates: so a
    // count of zero elsewhere means the library's own code allocated nothing.
    quendra_test::HostRoot root;
    root.setFile(quendra_test::kMarkerInRoot, true);
    ASSERT_TRUE(android::base::SetProperty(quendra_test::kDisableDivxProperty, ""));
    EXPECT_GT(allocationsDuring([] { android::isDivXSupported(CodecId("DIVX").value); }), 0);
}

TEST(Allocation, LibraryWorkAllocatesNothing) {
    std::vector<uint32_t> ids;
    for (uint32_t id : quendra_test::knownIds()) ids.push_back(id);
    const uint32_t misses[] = {0, 4, 0x0164, 0x674F, 0xFFFFFFFF};
    unsigned char structC[4] = {0x4F, 0xF9, 0x1A, 0x11};
    android::VC1_SL_META meta;
    unsigned char header[36];

    EXPECT_EQ(allocationsDuring([&] {
                  for (uint32_t id : ids) android::FourCC2MIME(id);
              }),
              0)
            << "FourCC2MIME hits";
    // Misses, with a logger that allocates nothing of its own, which sees every line.
    tCallCount = 0;
    tRecording = true;
    int missAllocations = allocationsDuring([&] {
        for (uint32_t id : misses) android::FourCC2MIME(id);
    });
    tRecording = false;
    EXPECT_EQ(missAllocations, 0) << "FourCC2MIME misses";
    EXPECT_EQ(tCallCount, static_cast<int>(std::size(misses)));
    EXPECT_EQ(allocationsDuring([&] { android::dec_slm(&meta, structC, 640, 480); }), 0)
            << "dec_slm";
    EXPECT_EQ(allocationsDuring([&] { android::enc_slm_bs(header, &meta); }), 0) << "enc_slm_bs";
    const CodecId others[] = {"XVID", "DIV4", "DivX", 0u};
    EXPECT_EQ(allocationsDuring([&] {
                  for (const CodecId& id : others) android::isDivXSupported(id.value);
              }),
              0)
            << "isDivXSupported for codes that are not DivX";
}

// A miss makes one call, __android_log_print(ANDROID_LOG_ERROR, "QuendraLib", text), with the
// fixed text as the format itself; a hit makes none.
TEST(PlatformCalls, AMissLogsItsLineWithTheTextAsTheFormat) {
    std::vector<Call> calls = callsDuring([] { android::FourCC2MIME(0x674F); });
    ASSERT_EQ(calls.size(), 1u) << describe(calls);
    EXPECT_STREQ(calls[0].what, "__android_log_print");
    EXPECT_EQ(calls[0].priority, 6);
    EXPECT_STREQ(calls[0].first, "QuendraLib");
    EXPECT_STREQ(calls[0].second, "should not be here.");

    calls = callsDuring([] {
        for (uint32_t id : quendra_test::knownIds()) android::FourCC2MIME(id);
    });
    EXPECT_TRUE(calls.empty()) << describe(calls);
}

// The DivX decision's calls, in order: none for a code that is not DivX; one property read when
// the value decides; otherwise the read, one read-only open of the marker (close-on-exec, so a
// child another thread starts cannot inherit it) and, when it opened, one close.
TEST(PlatformCalls, DivXDecisionMakesItsCallsInOrder) {
    quendra_test::HostRoot root;
    const std::string hostMarker = root.path() + kMarkerPath;
    struct Case {
        const char* name;
        CodecId id;
        const char* property;
        bool marker;
        bool device;  // no host root: the literal system path, as a device opens it
        std::vector<std::string> calls;
    };
    const std::string read =
            std::string("property_get(") + quendra_test::kDisableDivxProperty + ", NotSet)";
    const std::string openHost = "fopen(" + hostMarker + ", rbe)";
    const std::string openDevice = std::string("fopen(") + kMarkerPath + ", rbe)";
    const std::string close = "fclose(, )";
    const Case cases[] = {
            {"not a DivX code", "XVID", "maybe", true, false, {}},
            {"mixed case is not a DivX code", "DivX", "maybe", true, false, {}},
            {"True decides", "DIVX", "True", true, false, {read}},
            {"TRUE with more decides", "dx50", "TRUEly", true, false, {read}},
            {"False decides", "div3", "false", false, false, {read}},
            {"no verdict, marker present", "DIVX", "maybe", true, false, {read, openHost, close}},
            {"no verdict, marker absent", "divx", "", false, false, {read, openHost}},
            {"device path, marker present", "DX50", "maybe", true, true, {read, openDevice, close}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        root.setFile(quendra_test::kMarkerInRoot, c.marker);
        ASSERT_TRUE(android::base::SetProperty(quendra_test::kDisableDivxProperty, c.property));
        if (c.device) {
            unsetenv("QUENDRA_HOST_ROOT");
            tDeviceMarker = hostMarker.c_str();
        }
        std::vector<Call> calls = callsDuring([&] { android::isDivXSupported(c.id.value); });
        tDeviceMarker = nullptr;
        setenv("QUENDRA_HOST_ROOT", root.path().c_str(), 1);

        std::vector<std::string> seen;
        for (const Call& call : calls) {
            seen.push_back(std::string(call.what) + "(" + call.first + ", " + call.second + ")");
        }
        EXPECT_EQ(seen, c.calls);
    }
}

}  // namespace
