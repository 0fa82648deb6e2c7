// SPDX-License-Identifier: Apache-2.0
#include "FileProbe.h"

#include <malloc.h>
#include <quendra.h>
#include <quendra_internal/DivX.h>

#include "LibraryLog.h"
#include "MediaInput.h"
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
    track.codec = "wmv3";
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
    if (track.type == AVMEDIA_TYPE_VIDEO) {
        report.width = track.width;
        report.height = track.height;
    }
    if (track.codecName != nullptr) report.codec = track.codecName;
    if (track.durationTs != AV_NOPTS_VALUE && track.timeBase.den != 0) {
        report.duration = static_cast<double>(track.durationTs) * av_q2d(track.timeBase);
    }
    if (track.bitRate > 0) report.bitRate = track.bitRate;
    if (track.type == AVMEDIA_TYPE_VIDEO && track.frameRate.num > 0 && track.frameRate.den > 0) {
        report.frameRate = av_q2d(track.frameRate);
    }
    if (track.sampleRate > 0) report.sampleRate = track.sampleRate;
    if (track.channels > 0) report.channels = track.channels;
    if (!track.language.empty()) report.language = track.language;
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
    if (reader.duration() != AV_NOPTS_VALUE) {
        report.duration = static_cast<double>(reader.duration()) / AV_TIME_BASE;
    }
    if (reader.bitRate() > 0) report.bitRate = reader.bitRate();
    for (const MediaTrack& track : reader.tracks()) report.tracks.push_back(trackFacts(track));
    return report;
}

void boundAllocatorForProbing() {
    constexpr int kMappedFrom = 4 << 20;
    constexpr int kKeptAtTop = 1 << 20;
    constexpr int kHeapPad = 4 << 20;  // grown by, and kept free atop, when trimmed
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
    mallopt(M_TRIM_THRESHOLD, kKeptAtTop);
    mallopt(M_TOP_PAD, kHeapPad);
}

FileReport probeSource(ByteSource& source, const std::string& path, const Deadline& deadline) {
    // The facts ffprobe shows, read as it reads them.
    Result<MediaInput> input =
            openMediaInput(source, path, deadline, MediaReader::Depth::kStreamInfo);
    if (!input) return failed(path, input.reason());
    if (input->media) return reportTracks(*input->media, path);
    // A file cut inside a frame record is refused here as rcv refuses it: its records are
    // read through, their bytes passed over.
    rcv::FrameRecord record;
    while (true) {
        Result<bool> next = input->rcv->next(&record, nullptr);
        if (!next) return failed(path, next.reason());
        if (!*next) break;
    }
    FileReport report = reportRcv(input->header, path);
    report.problem = rcv::shortOfNumFrames(input->header, input->rcv->records());
    return report;
}

}  // namespace quendra_tool
