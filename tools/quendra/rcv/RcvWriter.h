#pragma once

#include <stdint.h>

#include <functional>

#include "ByteSink.h"
#include "RcvFormat.h"
#include "RcvReader.h"
#include "Result.h"

namespace quendra_tool {
namespace rcv {

// Writes an RCV file to a sink: a header whose frame count is known only at the end, so it goes
// in last, then one frame record per frame, as FFmpeg's vc1test muxer lays them out.
class RcvWriter {
  public:
    // |libraryHeader| keeps the library's 36 bytes as they are (FRAMERATE 0), instead of marking
    // the frame rate variable so that readers take the records' times.
    RcvWriter(ByteSink& sink, bool libraryHeader) : mSink(sink), mLibraryHeader(libraryHeader) {}

    // Room for the header, written by finish().
    void begin();
    // One frame record and its bytes, or why the file cannot hold it (too many frames, a frame
    // too large for the size word).
    Result<void> writeFrame(const FrameRecord& record, const uint8_t* data);
    // The header: the library's for STRUCT_C and the frame size, with NUMFRAMES the frames
    // written. A failing sink is left for its owner to report.
    void finish(const StructC& structC, uint32_t width, uint32_t height);

    uint32_t frames() const { return mFrames; }
    // Whether the sink has failed, after which nothing more need be written.
    bool failed() const { return mSink.failed(); }

  private:
    ByteSink& mSink;
    const bool mLibraryHeader;
    uint32_t mFrames = 0;
};

// Copies every frame record of |reader| as it stands (size, key flag, time word and bytes) to
// |writer|, calling |onFrame| after each. Says why where a record cannot be read or written.
Result<void> copyFrameRecords(RcvReader& reader, RcvWriter& writer,
                              const std::function<void()>& onFrame);

}  // namespace rcv
}  // namespace quendra_tool
