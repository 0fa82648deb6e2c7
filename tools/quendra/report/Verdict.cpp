// SPDX-License-Identifier: Apache-2.0
#include "Verdict.h"

#include <algorithm>

namespace quendra_tool {

// Turns the library's answers kept in a track into one verdict, and uses it to cut a file's tracks
// down to the refused ones. verdictOf picks the verdict from the TrackReport alone, verdictName
// finds its row in the table built here, and keepRefused goes by that row's refused flag. The
// library's answers must be in the tracks before keepRefused runs, since a track still without a
// verdict is dropped like an accepted one.
const std::vector<VerdictName>& verdicts() {
    static const std::vector<VerdictName> names = {
            {Verdict::kRecognised, "recognised", false,
             "the library maps the identifier, and for a DivX code allows DivX"},
            {Verdict::kUnrecognised, "unrecognised", true,
             "the library misses the identifier: it logs its line and answers its unknown type"},
            {Verdict::kDivxProperty, "divx-property", true,
             "a DivX code that the property velmm.player.disabledivx switches off"},
            {Verdict::kDivxMarker, "divx-marker", true,
             "a DivX code refused because the marker library does not open, where the property "
             "gave no word"},
            {Verdict::kContainer, "container", false,
             "no identifier of the library's kinds: none stored, or a code of the container's "
             "own, such as an MPEG-TS stream type; the library is not asked, and the "
             "container's own reader decides"},
    };
    return names;
}

const VerdictName& verdictName(Verdict verdict) {
    const std::vector<VerdictName>& names = verdicts();
    // The result is dereferenced unchecked, so each Verdict needs its row in the table.
    return *std::find_if(names.begin(), names.end(),
                         [verdict](const VerdictName& name) { return name.verdict == verdict; });
}

std::optional<Verdict> verdictOf(const TrackReport& track) {
    // Comes before the test of miss, so that a track with no identifier gets its verdict even
    // where miss is unset.
    if (!track.codecId) return Verdict::kContainer;
    if (!track.miss) return std::nullopt;  // not asked yet
    if (*track.miss) return Verdict::kUnrecognised;
    // An unset divxSupported does not equal false: such a track goes on to kRecognised.
    if (track.divxSupported == false) {
        // The property is read first; only where it gives no word does the marker decide.
        const bool property = track.divxInputs && track.divxInputs->propertyDisables();
        return property ? Verdict::kDivxProperty : Verdict::kDivxMarker;
    }
    return Verdict::kRecognised;
}

bool keepRefused(FileReport* file) {
    std::vector<TrackReport>& tracks = file->tracks;
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(),
                                [](const TrackReport& track) {
                                    const std::optional<Verdict> verdict = verdictOf(track);
                                    return !verdict || !verdictName(*verdict).refused;
                                }),
                 tracks.end());
    return !tracks.empty() || file->error || file->problem;
}

}  // namespace quendra_tool
