#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>

#include "ByteSink.h"
#include "MediaReader.h"

namespace quendra_tool {

// The track rcv writes: the one asked for by index, or the first WMV3 video track. A track that
// cannot be written (none, VC-1 Advanced profile, not WMV3, less than STRUCT_C's four bytes of
// private data) is refused: Failure with status 2, its line naming |input| and the track.
const MediaTrack& chooseWmv3Track(const MediaReader& reader, std::optional<uint32_t> index,
                                  const std::string& input);

struct RcvSettings {
    // Keep the library's 36 header bytes as they are (FRAMERATE 0) instead of marking the frame
    // rate variable.
    bool libraryHeader = false;
    // Called after each frame record with the number written so far.
    std::function<void(uint32_t frames)> onFrame;
};

// Writes |track| of |reader| to |sink| as an RCV file: the library's sequence-layer header
// (dec_slm on the track's STRUCT_C and frame size, NUMFRAMES the number of frames written,
// enc_slm_bs), then a frame record per packet, as FFmpeg's vc1test muxer lays them out. Returns
// the number of frames. Input that cannot be written (damaged, too many frames, a frame too
// large) is refused with Failure, status 2; a failing sink is left for its owner to report.
uint32_t writeRcv(MediaReader& reader, const MediaTrack& track, ByteSink& sink,
                  const RcvSettings& settings, const std::string& input);

}  // namespace quendra_tool
