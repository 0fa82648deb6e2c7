#include "FileProbe.h"

#include <quendra.h>
#include <quendra_internal/DivX.h>

#include "LibraryLog.h"
#include "RcvReader.h"

namespace quendra_tool {
namespace {

// An RCV file names no codec: its one track is WMV3 by what the format is, described from the
// header as the file stores it.
FileReport reportRcv(const rcv::StoredHeader& header, const std::string& path) {
    FileReport report;
    report.path = path;
    report.container = "vc1test";  // FFmpeg's name for the format
    TrackReport track;
    track.kind = "video";
    track.video = true;
    track.width = header.width;
    track.height = header.height;
    track.structC = rcv::libraryStructC(header.structC);
    report.tracks.push_back(track);
    return report;
}

FileReport failed(const std::string& path, const std::string& reason) {
    FileReport report;
    report.path = path;
    report.error = "cannot probe: " + reason;
    return report;
}

}  // namespace

TrackReport trackFacts(const MediaTrack& track) {
    TrackReport report;
    report.index = track.index;
    report.kind = track.kind;
    report.video = track.type == AVMEDIA_TYPE_VIDEO;
    report.width = track.width;
    report.height = track.height;
    if (track.codecTag != 0) report.codecId = track.codecTag;
    if (track.isWmv3() && track.extradataSize >= rcv::kStructCSize) {
        report.structC = rcv::libraryStructC(rcv::structCFrom(track.extradata));
    }
    return report;
}

void askLibrary(TrackReport* track) {
    if (!track->codecId) return;
    LibraryLineCount logged;
    track->mime = android::FourCC2MIME(*track->codecId);
    track->miss = logged.lines() > 0;
    if (quendra_internal::isDivxCode(*track->codecId)) {
        track->divxSupported = android::isDivXSupported(*track->codecId);
        track->divxInputs = readDivxInputs();
    }
}

void askLibrary(FileReport* file) {
    for (TrackReport& track : file->tracks) askLibrary(&track);
}

FileReport reportTracks(const MediaReader& reader, const std::string& path) {
    FileReport report;
    report.path = path;
    report.container = reader.container();
    for (const MediaTrack& track : reader.tracks()) report.tracks.push_back(trackFacts(track));
    return report;
}

FileReport probeSource(ByteSource& source, const std::string& path, const Deadline& deadline) {
    Result<bool> rcvFile = rcv::startsAsRcv(source);
    if (!rcvFile) return failed(path, rcvFile.reason());
    if (*rcvFile) {
        rcv::RcvReader rcvReader(source);
        Result<rcv::StoredHeader> header = rcvReader.readHeader();
        if (!header) return failed(path, header.reason());
        return reportRcv(*header, path);
    }
    MediaReader reader;
    if (Result<void> opened = reader.open(source, path, deadline); !opened) {
        return failed(path, opened.reason());
    }
    return reportTracks(reader, path);
}

}  // namespace quendra_tool
