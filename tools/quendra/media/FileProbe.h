#pragma once

#include <string>

#include "ByteSource.h"
#include "Deadline.h"
#include "MediaReader.h"
#include "ProbeReport.h"
#include "RcvFormat.h"

namespace quendra_tool {

// The library's answers for one track: FourCC2MIME for the identifier the container stores (and
// whether it logged a miss), isDivXSupported for a DivX code, and for a WMV3 track STRUCT_C as
// dec_slm and enc_slm_bs carry it. A track whose container stores no identifier is not asked
// about: 0 would be a miss that says nothing of the track.
TrackReport askLibrary(const MediaTrack& track);

// The report for a reader whose headers have been read.
FileReport reportTracks(const MediaReader& reader, const std::string& path);

// Probes what |source| holds: an RCV file by the tool's own reader, anything else by
// libavformat's demuxers. A file that cannot be read is a report with its error.
FileReport probeSource(ByteSource& source, const std::string& path, const Deadline& deadline);

}  // namespace quendra_tool
