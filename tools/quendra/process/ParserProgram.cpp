// SPDX-License-Identifier: Apache-2.0
#include "ParserProgram.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <iterator>
#include <utility>

#include "Sandbox.h"

extern char** environ;

namespace quendra_tool {
namespace {

int gProgram = -1;
// The name it was opened by, for a kernel that cannot run it by its descriptor alone.
std::string gProgramName;

// What a new image may be told of the environment: what the loader reads to load it, so that a
// library the user preloads (a debugger's, a test's) and a library path the user set reach it too,
// and in a sanitizer build its runtime's options. Nothing else: no token or setting of the
// user's is its to have.
constexpr const char* kLoader[] = {"LD_PRELOAD=", "LD_LIBRARY_PATH="};
constexpr const char* kSanitizer[] = {
        "ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS=", "TSAN_OPTIONS="};

bool passedOn(const char* entry) {
    for (const char* name : kLoader) {
        if (strncmp(entry, name, strlen(name)) == 0) return true;
    }
    for (const char* name : kSanitizer) {
        if (hasSanitizerRuntime() && strncmp(entry, name, strlen(name)) == 0) return true;
    }
    return false;
}

// The folder the tool's own program is in, as the kernel names it (/proc/self/exe), or where
// there is no /proc, as it was run.
std::string ownFolder() {
    char name[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", name, sizeof(name) - 1);
    std::string own;
    if (length > 0) {
        own.assign(name, static_cast<size_t>(length));
    } else {
        // The auxiliary vector gives the name's address as a number.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        const char* run = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
        if (run == nullptr) return "";
        own = run;
    }
    const size_t slash = own.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : own.substr(0, slash);
}

// Beside the tool first, then where it is installed relative to the tool.
std::vector<std::string> parserPlaces() {
    const std::string own = ownFolder();
    if (own.empty()) return {};
    return {own, own + "/" + QUENDRA_PARSER_FOLDER};
}

}  // namespace

void keepParserProgram() {
    const std::vector<std::string> places = parserPlaces();
    for (const std::string& place : places) {
        gProgramName = place + "/" + kParserProgram;
        gProgram = open(gProgramName.c_str(), O_PATH | O_CLOEXEC);
        if (gProgram >= 0) return;
    }
    gProgramName.clear();
}

int parserProgram() {
    return gProgram;
}

std::string parserProgramPlaces() {
    std::string said;
    for (const std::string& place : parserPlaces()) {
        said += (said.empty() ? "" : " or ") + place + "/" + kParserProgram;
    }
    return said.empty() ? std::string(kParserProgram) + " beside the tool" : said;
}

ParserExec::ParserExec(std::vector<std::string> argv) : mArgv(std::move(argv)) {
    mArgs.reserve(mArgv.size() + 1);
    for (std::string& arg : mArgv) mArgs.push_back(arg.data());
    mArgs.push_back(nullptr);
    mEnvironment.reserve(std::size(kLoader) + std::size(kSanitizer) + 1);
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (passedOn(*entry)) mEnvironment.push_back(*entry);
    }
    mEnvironment.push_back(nullptr);
}

void ParserExec::exec(int program) const {
    if (program < 0) {
        errno = ENOENT;
        return;
    }
    syscall(SYS_execveat, program, "", mArgs.data(), mEnvironment.data(), AT_EMPTY_PATH);
    // Linux 5.10 cannot run a file by its descriptor where /proc is not mounted (ENOENT): the
    // name it was found by runs it there.
    if (errno == ENOENT && !gProgramName.empty()) {
        execve(gProgramName.c_str(), mArgs.data(), mEnvironment.data());
    }
}

}  // namespace quendra_tool
