// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

#include "ByteSource.h"
#include "Deadline.h"
#include "ProbeReport.h"

namespace quendra_tool {

// Sets the C library's allocator for a process that probes many files on many threads: blocks
// of 4 MB and more (an MPEG-TS demuxer's seek-back buffer, a long MOV's index) mapped apart and
// returned when freed, and each thread's heap grown and trimmed 2 MB at a time. By default glibc
// raises its bounds to the largest mapped block freed so far, and from then on each thread's
// heap keeps the most its largest file needed, so memory follows the worst file; with a heap
// trimmed to its last byte, every file faults in again the pages the one before gave back, a
// system call's and a page fault's work for each. A pad of a few MB on each heap keeps what a
// typical file needs, and no more (bench/README.md has the sizes tried).
void boundAllocatorForProbing();

// Probes what |source| holds, by the kind of input it is (MediaInput.h): the facts ffprobe
// shows, read as it reads them. A file that cannot be read is a report with its error. The
// library is not asked (LibraryAnswers.h).
FileReport probeSource(ByteSource& source, const std::string& path, const Deadline& deadline);

}  // namespace quendra_tool
