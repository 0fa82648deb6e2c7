#pragma once

#include <stdexcept>
#include <string>

namespace quendra_tool {

// Standard output failed (a full disk, a closed descriptor, a reader gone with SIGPIPE ignored):
// the tool stops, and main says so once on stderr.
struct OutputError : std::runtime_error {
    explicit OutputError(int error);
    int error;
};

// Writes |text| to standard output at once, unbuffered, so that a line the library logs on
// stderr stands next to the answer it belongs to. Throws OutputError when the write fails.
void emit(const std::string& text);

// Keeps descriptors 0, 1 and 2 taken for the life of the process. A standard output that was
// closed (`>&-`) then stays failing, with EBADF, instead of becoming the next file opened.
void holdStandardDescriptors();

}  // namespace quendra_tool
