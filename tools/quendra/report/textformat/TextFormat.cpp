// SPDX-License-Identifier: Apache-2.0
#include "Identifier.h"
#include "RcvFormat.h"
#include "ReportFormats.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// What the container says of a file or a track, in the units a user reads: "0.300 s",
// "340 kb/s", "25 fps", "22050 Hz", "2 ch", "eng".
std::string facts(std::optional<double> duration, std::optional<int64_t> bitRate) {
    std::string text;
    if (duration) text += format("  %.3f s", *duration);
    if (bitRate) text += format("  %lld kb/s", static_cast<long long>((*bitRate + 500) / 1000));
    return text;
}

}  // namespace

std::string textReport(const FileReport& file) {
    const std::string path = shownName(file.path);
    if (file.error) return path + ": " + *file.error + "\n";
    std::string out =
            path + "  (" + file.container + ")" + facts(file.duration, file.bitRate) + "\n";
    for (const TrackReport& track : file.tracks) {
        std::string line = format("  %-3d %-9s", track.index, track.kind.c_str());
        if (track.codecId) {
            line += " " + identifierValueColumns(*track.codecId) + "  " + *track.mime;
            if (track.miss.value_or(false)) line += "  miss";
        } else {
            line += " none        -       (the container stores no identifier)";
        }
        if (track.divxSupported) {
            line += std::string("  divx ") + (*track.divxSupported ? "supported" : "not supported");
            if (track.divxInputs) line += " (" + track.divxInputs->describe() + ")";
        }
        if (track.structC) line += "  STRUCT_C " + rcv::structCText(track.structC->data());
        if (track.video) line += format("  %ux%u", track.width, track.height);
        if (track.codec) line += "  " + *track.codec;
        if (track.frameRate) line += "  " + format("%.6g", *track.frameRate) + " fps";
        if (track.sampleRate) line += format("  %d Hz", *track.sampleRate);
        if (track.channels) line += "  " + counted(*track.channels, "channel", "channels");
        line += facts(track.duration, track.bitRate);
        if (track.language) line += "  " + printableMessage(*track.language);
        out += line + "\n";
    }
    if (file.problem) out += "  " + *file.problem + "\n";
    return out;
}

std::string textSummary(const Totals& totals) {
    return counted(totals.files, "file", "files") + ", " +
           counted(totals.tracks, "track", "tracks") + ", " +
           counted(totals.misses, "miss", "misses") +
           format(", DivX %zu supported and %zu not, ", totals.divxSupported, totals.divxRefused) +
           counted(totals.failed, "file", "files") + " failed\n";
}

}  // namespace quendra_tool
