#pragma once

#include <string>

#include "MediaReader.h"
#include "ProbeReport.h"

namespace quendra_tool {

// The library's answers for one track: FourCC2MIME for the identifier the container stores (and
// whether it logged a miss), isDivXSupported for a DivX code, and for a WMV3 track STRUCT_C as
// dec_slm and enc_slm_bs carry it. A track whose container stores no identifier is not asked
// about: 0 would be a miss that says nothing of the track.
TrackReport askLibrary(const MediaTrack& track);

// The report for a reader whose headers have been read.
FileReport reportTracks(const MediaReader& reader, const std::string& path);

// Opens and probes |path|; a file that cannot be opened or read is a report with its error.
FileReport probeFile(const std::string& path, FileKind kind);

}  // namespace quendra_tool
