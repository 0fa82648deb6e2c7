// SPDX-License-Identifier: Apache-2.0
#include "OutputNames.h"

namespace quendra_tool {

std::string rcvNameInFolder(const std::string& input, uint32_t track) {
    std::string name = input;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    // An extension is a dot after the first character: ".hidden" is a name, not an extension.
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    // What is left of "/", "." or "..", which names no file of the input's own.
    if (name.empty() || name == "." || name == "/") name = "track";
    return name + "." + std::to_string(track) + ".rcv";
}

}  // namespace quendra_tool
