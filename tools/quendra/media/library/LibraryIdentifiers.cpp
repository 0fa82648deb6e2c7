// SPDX-License-Identifier: Apache-2.0
#include "LibraryIdentifiers.h"

#include <string.h>

namespace quendra_tool {
namespace {

// The containers whose demuxer puts in codec_tag an identifier of the library's kinds, as
// libavformat's readers set it, one row each, with what it holds:
struct Container {
    const char* demuxer;  // AVInputFormat's name
    const char* shown;    // as a person names it, for the help and the manual
};

constexpr Container kContainers[] = {
        // WAVEFORMATEX's format tag, the sub-format's for WAVE_FORMAT_EXTENSIBLE; RIFF, RF64 and
        // BW64 files alike.
        {"wav", "WAV"},
        {"w64", "Wave64"},
        {"xwma", "xWMA"},
        // A video stream's BITMAPINFOHEADER FourCC, an audio stream's WAVEFORMATEX format tag;
        // ASF has two readers.
        {"avi", "AVI"},
        {"asf", "ASF"},
        {"asf_o", "ASF"},
        // The FourCC or format tag a DirectShow media subtype's GUID starts with.
        {"wtv", "WTV"},
        // V_MS/VFW/FOURCC's BITMAPINFOHEADER FourCC, A_MS/ACM's WAVEFORMATEX format tag, the
        // sample description type of V_QUICKTIME and A_QUICKTIME; 0 for Matroska's own codec
        // ids (V_MPEG4/ISO/AVC, A_VORBIS).
        {"matroska,webm", "Matroska"},
        // The sample entry type.
        {"mov,mp4,m4a,3gp,3g2,mj2", "MP4/QuickTime"},
        // The codec's FourCC (RV40, cook, sipr, raac).
        {"rm", "RealMedia"},
        // The file header's FourCC, AVI's for the same codec (VP80).
        {"ivf", "IVF"},
        // An OGM video stream's BITMAPINFOHEADER FourCC; 0 for OGM audio and for Ogg's own
        // mappings (Vorbis, Opus, Theora, FLAC).
        {"ogg", "Ogg (OGM video)"},
};

// The other demuxers that set codec_tag put there numbers and codes of the container's own,
// which no device's reader of that container hands to the library: MPEG-TS the PMT's stream
// type (0x02 MPEG-2 video, 0x06 private data) or a registration descriptor's format identifier
// (AC-3, HEVC); FLV its codec number, for a codec FFmpeg does not know; NUT its own codes, with
// FourCCs and format tags among them; AIFF the AIFF-C compression type (sowt, ima4); CAF Core
// Audio's format ID (lpcm, aac). The rest leave it 0 (MPEG-PS, DV, MXF, GXF).

}  // namespace

std::optional<uint32_t> libraryIdentifier(const char* demuxer, uint32_t codecTag) {
    if (codecTag == 0) return std::nullopt;
    for (const Container& container : kContainers) {
        if (strcmp(container.demuxer, demuxer) == 0) return codecTag;
    }
    return std::nullopt;
}

std::vector<std::string> containersWithLibraryIdentifiers() {
    std::vector<std::string> names;
    for (const Container& container : kContainers) {
        if (!names.empty() && names.back() == container.shown) continue;  // ASF's two readers
        names.push_back(container.shown);
    }
    return names;
}

}  // namespace quendra_tool
