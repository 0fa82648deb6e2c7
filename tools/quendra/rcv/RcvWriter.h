// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>
#include <sys/uio.h>

#include "ByteSink.h"
#include "RcvFormat.h"
#include "RcvReader.h"
#include "Result.h"

namespace quendra_tool {
namespace rcv {

// Whether a file with |written| frames can take |record| too, or why not (too many frames, a
// frame too large for the size word).
Result<void> checkFrame(uint32_t written, const FrameRecord& record);

// Where a track's frames go, one record at a time: an RCV file (RcvWriter), or the stream from
// rcv's parser to its writer (FrameStream.h).
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    // One frame record and its bytes, or why they cannot be taken.
    virtual Result<void> writeFrame(const FrameRecord& record, const uint8_t* data) = 0;
    virtual uint32_t frames() const = 0;
    // Whether the sink has failed, after which nothing more need be written.
    virtual bool failed() const = 0;
};

// Writes an RCV file to a sink: a header whose frame count is known only at the end, so it goes
// in last, then one frame record per frame, as FFmpeg's vc1test muxer lays them out.
class RcvWriter : public FrameSink {
  public:
    // |libraryHeader| keeps the library's 36 bytes as they are (FRAMERATE 0), instead of marking
    // the frame rate variable so that readers take the records' times.
    RcvWriter(ByteSink& sink, bool libraryHeader) : mSink(sink), mLibraryHeader(libraryHeader) {}

    // Room for the header, written by finish().
    void begin();
    // One frame record and its bytes, or why the file cannot hold it (too many frames, a frame
    // too large for the size word).
    Result<void> writeFrame(const FrameRecord& record, const uint8_t* data) override;
    // |frames| whole frame records, checked already, written as they are in one write.
    Result<void> writeRecords(const uint8_t* data, size_t size, uint32_t frames);
    // The same, from the buffers of |iov| in order.
    Result<void> writeGathered(const struct iovec* iov, size_t count, uint32_t frames);
    // The header: the library's for STRUCT_C and the frame size, with NUMFRAMES the frames
    // written. A failing sink is left for its owner to report.
    void finish(const StructC& structC, uint32_t width, uint32_t height);

    uint32_t frames() const override { return mFrames; }
    bool failed() const override { return mSink.failed(); }

  private:
    ByteSink& mSink;
    const bool mLibraryHeader;
    uint32_t mFrames = 0;
};

// Copies every frame record of |reader| as it stands (size, key flag, time word and bytes) to
// |writer|. Says why where a record cannot be read or written.
Result<void> copyFrameRecords(RcvReader& reader, FrameSink& writer);

}  // namespace rcv
}  // namespace quendra_tool
