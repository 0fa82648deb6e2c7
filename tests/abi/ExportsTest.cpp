// SPDX-License-Identifier: Apache-2.0
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "support/ElfFile.h"
#include "support/KnownMappings.h"

using quendra_test::ElfFile;
using quendra_test::ElfSymbol;
using quendra_test::readElf;

namespace {

struct Export {
    const char* mangled;
    const char* declaration;
    unsigned type;
    uint64_t size;  // 0: not checked (a function's size is the compiler's business)
};

// The library's whole dynamic interface. A signature change renames its symbol, so it fails here
// even when everything still links.
const Export kExports[] = {
        {"_ZN7android11FourCC2MIMEEj", "const char* android::FourCC2MIME(uint32_t)", STT_FUNC, 0},
        {"_ZN7android15isDivXSupportedEj", "bool android::isDivXSupported(uint32_t)", STT_FUNC, 0},
        {"_ZN7android7dec_slmEPNS_11VC1_SL_METAEPhii",
         "int android::dec_slm(VC1_SL_META*, unsigned char*, int, int)", STT_FUNC, 0},
        {"_ZN7android10enc_slm_bsEPhPNS_11VC1_SL_METAE",
         "int android::enc_slm_bs(unsigned char*, VC1_SL_META*)", STT_FUNC, 0},
        {"_ZN7android18gQRNMM_TrackPolicyE", "int android::gQRNMM_TrackPolicy", STT_OBJECT, 4},
};

// The platform's loader finds the library by its plain name; a Linux host follows Debian's builds
// of the platform libraries, whose names carry the interface's version.
#if defined(__ANDROID__)
constexpr const char* kSoname = "libquendra.so";
#else
constexpr const char* kSoname = "libquendra.so.0";
#endif

#if defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#endif

ElfFile load(const char* path) {
    ElfFile elf;
    std::string error;
    EXPECT_TRUE(readElf(path, &elf, &error)) << error;
    return elf;
}

// Code that the object itself runs at load: start-up entries beyond those of a library with no
// code, or a compiler-made initialiser function.
bool runsCodeAtLoad(const ElfFile& elf, const ElfFile& empty) {
    bool initializerFunction = std::any_of(
            elf.symtab.begin(), elf.symtab.end(),
            [](const std::string& name) { return name.rfind("_GLOBAL__sub_I", 0) == 0; });
    return elf.initArrayBytes > empty.initArrayBytes || elf.hasCtors || initializerFunction;
}

TEST(LibraryExports, ExactlyTheInterfaceIsExported) {
    ElfFile elf = load(QUENDRA_LIBRARY);
    EXPECT_EQ(elf.machine, kMachine);

    std::set<std::string> expected;
    for (const Export& e : kExports) expected.insert(e.mangled);
    for (const ElfSymbol& sym : elf.exported) {
        EXPECT_TRUE(expected.count(sym.name)) << "unexpected export " << sym.name;
    }
    for (const Export& e : kExports) {
        SCOPED_TRACE(e.declaration);
        auto it = std::find_if(elf.exported.begin(), elf.exported.end(),
                               [&](const ElfSymbol& sym) { return sym.name == e.mangled; });
        ASSERT_NE(it, elf.exported.end()) << "missing export " << e.mangled;
        EXPECT_EQ(it->type, e.type);
        EXPECT_EQ(it->binding, STB_GLOBAL);
        EXPECT_EQ(it->visibility, STV_DEFAULT);
        if (e.size) {
            EXPECT_EQ(it->size, e.size);
        }
    }
}

TEST(LibraryExports, LoadsByItsNameAndNeedsThePlatformLibraries) {
    ElfFile elf = load(QUENDRA_LIBRARY);
    EXPECT_EQ(elf.soname, kSoname);
    auto needs = [&](const std::string& prefix) {
        return std::any_of(elf.needed.begin(), elf.needed.end(),
                           [&](const std::string& lib) { return lib.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(needs("liblog.so"));
    EXPECT_TRUE(needs("libcutils.so"));
    EXPECT_TRUE(needs("libstagefright_foundation.so"));
}

// What the library takes from other objects: the platform calls it makes and the 42 MIME
// constants, what a host build adds to find its root, and what the compiler's runtime brings.
// Another log call, a new platform dependency or an allocation shows here as a changed import.
TEST(LibraryExports, ImportsOnlyThePlatformCallsItMakes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build imports the sanitizer's runtime";
#endif
    std::set<std::string> allowed = {
            "__android_log_print", "property_get", "strncasecmp", "fopen", "fclose",
            // The host build's root for the system image ($QUENDRA_HOST_ROOT).
            "getenv", "snprintf",
            // The compiler's runtime: unloading, and hooks it leaves weak.
            "__cxa_finalize", "__gmon_start__", "_ITM_deregisterTMCloneTable",
            "_ITM_registerTMCloneTable", "__stack_chk_fail", "__stack_chk_guard"};
    size_t constants = 0;
    for (const quendra_test::Mapping& row : quendra_test::knownMappings()) {
        std::string name = row.name;
        allowed.insert("_ZN7android" + std::to_string(name.size()) + name + "E");
        ++constants;
    }
    allowed.insert("_ZN7android22MEDIA_MIMETYPE_UNKNOWNE");
    ASSERT_EQ(constants + 1, 42u);

    ElfFile elf = load(QUENDRA_LIBRARY);
    std::set<std::string> imported;
    for (const ElfSymbol& sym : elf.imported) {
        EXPECT_TRUE(allowed.count(sym.name)) << "unexpected import " << sym.name;
        imported.insert(sym.name);
    }
    // Each call the library is built around is really made.
    for (const char* needed : {"__android_log_print", "property_get", "strncasecmp", "fopen",
                               "fclose", "_ZN7android22MEDIA_MIMETYPE_UNKNOWNE"}) {
        EXPECT_TRUE(imported.count(needed)) << "missing import " << needed;
    }
}

TEST(LibraryExports, LoadingRunsNoCodeOfTheLibrary) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build adds load-time constructors of the sanitizer's own";
#endif
    ElfFile empty = load(QUENDRA_EMPTY_FIXTURE);
    // The check itself must see an initialiser where there is one.
    ASSERT_TRUE(runsCodeAtLoad(load(QUENDRA_INITIALIZER_FIXTURE), empty));
    EXPECT_FALSE(runsCodeAtLoad(load(QUENDRA_LIBRARY), empty));
}

}  // namespace
