#include <android-base/properties.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <quendra.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <vector>

#include "support/CodecId.h"
#include "support/HostRoot.h"
#include "support/KnownMappings.h"

// This program replaces the C library's allocator entry points with counting ones. The dynamic
// linker binds every caller to them, libquendra.so and the C library's own calls included, so
// an allocation anywhere on the calling thread is seen.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
thread_local bool tCounting = false;
std::atomic<int> gAllocations{0};

void count() {
    if (tCounting) ++gAllocations;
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
}

namespace {

template <typename F>
int allocationsDuring(F work) {
    gAllocations = 0;
    tCounting = true;
    work();
    tCounting = false;
    return gAllocations.load();
}

TEST(Allocation, TheCounterSeesAllocationsInsideTheLibrary) {
    EXPECT_GT(allocationsDuring([] { free(strdup("x")); }), 0);
    // A DivX code that reaches the marker probe opens a C-library FILE, which allocates: so a
    // count of zero elsewhere means the library's own code allocated nothing.
    quendra_test::HostRoot root;
    root.setFile("system/lib/libvelkit.so", true);
    ASSERT_TRUE(android::base::SetProperty("velmm.player.disabledivx", ""));
    EXPECT_GT(allocationsDuring(
                      [] { android::isDivXSupported(quendra_test::CodecId("DIVX").value); }),
              0);
}

TEST(Allocation, LibraryWorkAllocatesNothing) {
    std::vector<uint32_t> ids;
    for (uint32_t id : quendra_test::knownIds()) ids.push_back(id);
    unsigned char structC[4] = {0x4F, 0xF9, 0x1A, 0x11};
    android::VC1_SL_META meta;
    unsigned char header[36];

    EXPECT_EQ(allocationsDuring([&] {
                  for (uint32_t id : ids) android::FourCC2MIME(id);
              }),
              0)
            << "FourCC2MIME hits";
    EXPECT_EQ(allocationsDuring([&] { android::dec_slm(&meta, structC, 640, 480); }), 0)
            << "dec_slm";
    EXPECT_EQ(allocationsDuring([&] { android::enc_slm_bs(header, &meta); }), 0) << "enc_slm_bs";
    const quendra_test::CodecId others[] = {"XVID", "DIV4", "DivX", 0u};
    EXPECT_EQ(allocationsDuring([&] {
                  for (const quendra_test::CodecId& id : others) android::isDivXSupported(id.value);
              }),
              0)
            << "isDivXSupported for codes that are not DivX";
}

}  // namespace
