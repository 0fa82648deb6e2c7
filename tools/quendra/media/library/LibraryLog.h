// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace quendra_tool {

// Routes liblog's output through a counter: the library logs one line for every identifier it
// does not know, and a command that asks on several threads wants to know which question drew
// it. Lines go on to stderr only when |show| is set.
void countLibraryLines(bool show);

// Counts the lines logged on this thread while it lives.
class LibraryLineCount {
  public:
    LibraryLineCount();
    ~LibraryLineCount();
    LibraryLineCount(const LibraryLineCount&) = delete;
    LibraryLineCount& operator=(const LibraryLineCount&) = delete;

    int lines() const { return mLines; }

  private:
    int mLines = 0;
    int* mPrevious;
};

}  // namespace quendra_tool
