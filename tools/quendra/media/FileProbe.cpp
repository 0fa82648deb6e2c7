#include "FileProbe.h"

#include <quendra.h>
#include <quendra_internal/DivX.h>

#include <algorithm>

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
    const rcv::LibraryHeader library =
            rcv::libraryHeader(header.structC, header.width, header.height, std::nullopt);
    std::array<uint8_t, 4> structC;
    std::copy_n(library.bytes.data() + rcv::kStructCOffset, structC.size(), structC.begin());
    track.structC = structC;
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

TrackReport askLibrary(const MediaTrack& track) {
    TrackReport report;
    report.index = track.index;
    report.kind = track.kind;
    report.video = track.type == AVMEDIA_TYPE_VIDEO;
    report.width = track.width;
    report.height = track.height;
    if (track.codecTag != 0) {
        report.codecId = track.codecTag;
        LibraryLineCount logged;
        report.mime = android::FourCC2MIME(track.codecTag);
        report.miss = logged.lines() > 0;
        if (quendra_internal::isDivxCode(track.codecTag)) {
            report.divxSupported = android::isDivXSupported(track.codecTag);
            report.divxInputs = readDivxInputs();
        }
    }
    if (track.isWmv3() && track.extradataSize >= rcv::kStructCSize) {
        rcv::StructC given;
        std::copy_n(track.extradata, rcv::kStructCSize, given.begin());
        const rcv::LibraryHeader header =
                rcv::libraryHeader(given, track.width, track.height, std::nullopt);
        std::array<uint8_t, 4> structC;
        std::copy_n(header.bytes.data() + rcv::kStructCOffset, structC.size(), structC.begin());
        report.structC = structC;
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

FileReport probeSource(ByteSource& source, const std::string& path, const Deadline& deadline) {
    Result<std::vector<uint8_t>> start = source.peek(rcv::kStructCOffset);
    if (!start) return failed(path, start.reason());
    if (rcv::signatureOf(start->data(), start->size()) != rcv::Signature::kOther) {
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

FileReport probeFile(const std::string& path, FileKind kind, const Deadline& deadline) {
    InputFile input;
    if (Result<void> opened = input.open(path, kind); !opened) return failed(path, opened.reason());
    input.setDeadline(deadline);
    return probeSource(input, path, deadline);
}

}  // namespace quendra_tool
