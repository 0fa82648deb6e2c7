#pragma once

#include <stdexcept>
#include <string>

namespace quendra_tool {

// The tool's exit statuses: 1 when the work could not be done (an output that cannot be written,
// a file that could not be probed), 2 for bad input or usage.
constexpr int kFailed = 1;
constexpr int kBadInput = 2;

// The one way the tool fails: thrown where the reason is known, caught once in main, which prints
// "quendra: " and the line on stderr and exits with the status. An empty line prints nothing: the
// command has already said why, as probe does in its report.
struct Failure : std::runtime_error {
    Failure(int status, const std::string& line) : std::runtime_error(line), status(status) {}
    int status;
};

}  // namespace quendra_tool
