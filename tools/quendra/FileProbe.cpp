/*
 * Opens a media file and reports what the library makes of each track: MIME type, DivX support
 * and, for WMV3, the STRUCT_C of the header built for it. probeFile opens and reads, reportTracks
 * walks the tracks, and askLibrary queries the library for one track.
 */
#include "FileProbe.h"

#include <quendra.h>

#include <algorithm>

#include "DivxInputs.h"
#include "LibraryLog.h"
#include "RcvFormat.h"

namespace quendra_tool {

TrackReport askLibrary(const MediaTrack& track) {
    TrackReport report;
    report.index = track.index;
    report.kind = track.kind;
    report.video = track.type == AVMEDIA_TYPE_VIDEO;
    report.width = track.width;
    report.height = track.height;
    if (track.codecTag != 0) {
        report.codecId = track.codecTag;
        // Declared before the lookup and read straight after it, so that lines logged by
        // isDivXSupported do not count as a miss.
        LibraryLineCount logged;
        report.mime = android::FourCC2MIME(track.codecTag);
        report.miss = logged.lines() > 0;
        if (isDivXCode(track.codecTag)) {
            report.divxSupported = android::isDivXSupported(track.codecTag);
            report.divxInputs = readDivxInputs().describe();
        }
    }
    // The size check guards the copy below. The cast keeps the comparison signed, so a negative
    // size fails instead of turning into a huge one.
    if (track.isWmv3() && track.extradataSize >= static_cast<int>(rcv::kStructCSize)) {
        rcv::StructC structC;
        std::copy(track.extradata, track.extradata + rcv::kStructCSize, structC.begin());
        const rcv::LibraryHeader header =
                rcv::libraryHeader(structC, track.width, track.height, std::nullopt);
        // The text is taken from the finished header, not from the extradata.
        report.structC = rcv::structCText(header.bytes.data() + rcv::kStructCOffset);
    }
    return report;
}

FileReport reportTracks(const MediaReader& reader, const std::string& path) {
    FileReport report;
    report.path = path;
    report.container = reader.container();
    for (const MediaTrack& track : reader.tracks()) report.tracks.push_back(askLibrary(track));
    return report;
}

FileReport probeFile(const std::string& path, FileKind kind) {
    MediaReader reader;
    Result<void> opened = reader.openFile(path, kind);
    // Runs only after a successful open, and |opened| then holds the outcome of whichever step
    // came last.
    if (opened) opened = reader.readHeaders();
    if (!opened) {
        FileReport report;
        report.path = path;
        report.error = "cannot probe: " + opened.reason();
        return report;
    }
    return reportTracks(reader, path);
}

}  // namespace quendra_tool
