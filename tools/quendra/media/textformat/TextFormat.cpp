/*
 * Turns a probe report into plain text for a person to read. A failed file gives one line with its
 * path and error; otherwise a heading comes first, and each track's line is built from left to
 * right, with details appended only where the report has them. Neither function keeps state
 * between files: the summary prints the totals it is given.
 */
#include "Identifier.h"
#include "RcvFormat.h"
#include "ReportFormats.h"
#include "Text.h"

namespace quendra_tool {

std::string textReport(const FileReport& file) {
    const std::string path = shownName(file.path);
    if (file.error) return path + ": " + *file.error + "\n";
    std::string out = path + "  (" + file.container + ")\n";
    for (const TrackReport& track : file.tracks) {
        // The widths are minimums: index 7 is padded to three columns, and a longer kind pushes
        // the rest right instead of being cut.
        std::string line = format("  %-3d %-9s", track.index, track.kind.c_str());
        if (track.codecId) {
            line += " " + identifierValueColumns(*track.codecId) + "  " + *track.mime;
            if (track.miss) line += "  miss";
        } else {
            line += " none        -       (the container stores no identifier)";
        }
        if (track.divxSupported) {
            line += std::string("  divx ") + (*track.divxSupported ? "supported" : "not supported");
            if (track.divxInputs) line += " (" + track.divxInputs->describe() + ")";
        }
        if (track.structC) line += "  STRUCT_C " + rcv::structCText(track.structC->data());
        if (track.video) line += format("  %ux%u", track.width, track.height);
        out += line + "\n";
    }
    return out;
}

std::string textSummary(const Totals& totals) {
    return format(
            "%zu files, %zu tracks, %zu misses, DivX %zu supported and %zu not, %zu files "
            "failed\n",
            totals.files, totals.tracks, totals.misses, totals.divxSupported, totals.divxRefused,
            totals.failed);
}

}  // namespace quendra_tool
