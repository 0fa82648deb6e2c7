// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace quendra_tool {

// How much of a child's standard error reaches the user's: a number of bytes that grows as the
// child is given more to do (a bound for each file), past which what it writes is dropped and
// counted.
struct LogBudget {
    std::atomic<uint64_t> allowed{0};
    std::atomic<uint64_t> dropped{0};
};

// Starts the thread that copies what a child writes on its standard error (|fd|, the pipe's
// reading end) to this process's, a line at a time, each quoted as a printed name is, until the
// child has gone; each goes around a progress line as writeErrorLines() writes it. A line that
// would take the child past |budget| is dropped; once its standard error ends, one line under |who|
// ("quendra: probe: parser") says how many bytes were. The thread holds the user's signals from its
// first instruction.
std::thread startParserLog(int fd, const std::string& who,
                           const std::shared_ptr<LogBudget>& budget);

}  // namespace quendra_tool
