#pragma once

#include <string>

namespace quendra_tool {

// Writes |text| to standard output at once, unbuffered, so that a line the library logs on
// stderr stands next to the answer it belongs to. A write that fails (a full disk, a closed
// descriptor, a reader gone with SIGPIPE ignored) throws Failure: "cannot write to standard
// output: REASON", status 1.
void emit(const std::string& text);

// Keeps descriptors 0, 1 and 2 taken for the life of the process. A standard output that was
// closed (`>&-`) then stays failing, with EBADF, instead of becoming the next file opened.
void holdStandardDescriptors();

}  // namespace quendra_tool
