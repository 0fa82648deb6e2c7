// SPDX-License-Identifier: Apache-2.0
#include "HostRoot.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace quendra_test {

// Each object makes a fresh directory and publishes it through a process-wide environment
// variable; keep one alive at a time, since either destructor unsets it.
HostRoot::HostRoot() {
    std::string pattern = (fs::temp_directory_path() / "quendra-root-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    mPath = buf.data();
    setenv("QUENDRA_HOST_ROOT", mPath.c_str(), 1);
}

HostRoot::~HostRoot() {
    unsetenv("QUENDRA_HOST_ROOT");
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(mPath, ignored);
}

void HostRoot::setFile(const std::string& relative, bool present) {
    fs::path file = fs::path(mPath) / relative;
    if (present) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << "ELF";
    } else {
        fs::remove(file);
    }
}

}  // namespace quendra_test
