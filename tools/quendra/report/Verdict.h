// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <optional>
#include <vector>

#include "ProbeReport.h"

namespace quendra_tool {

// Whether a device would take a track, and why: what its container parser gets from the library
// for the identifier the track stores.
enum class Verdict {
    kRecognised,    // FourCC2MIME maps it, and for a DivX code isDivXSupported says yes
    kUnrecognised,  // the library misses the identifier: it logs its line and answers unknown
    kDivxProperty,  // a DivX code that the property switches off
    kDivxMarker,    // a DivX code refused because the marker library does not open
    kContainer,     // no identifier of the library's kinds: the container's own reader decides
};

struct VerdictName {
    Verdict verdict;
    const char* word;  // as every format writes it: "recognised"
    bool refused;      // probe --refused lists the track
    const char* help;  // for the help; the manual and the report's page say the same
};

// Every verdict, in the order above: one table for the word, the filter and the documentation.
const std::vector<VerdictName>& verdicts();
const VerdictName& verdictName(Verdict verdict);

// The verdict on |track|, once the library has been asked (askLibrary); none before.
std::optional<Verdict> verdictOf(const TrackReport& track);

// Keeps of |file| only the tracks that a device refuses. False where nothing of the file is left
// to report: no such track, and it was read whole. A file that could not be probed, or was read
// with a problem, is always kept: it may hide such a track, and it is a failure of the run.
bool keepRefused(FileReport* file);

}  // namespace quendra_tool
