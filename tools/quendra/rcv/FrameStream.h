// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/uio.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "RcvFormat.h"
#include "RcvWriter.h"
#include "Result.h"

namespace quendra_tool {
namespace rcv {

// The stream from rcv's parser to its writer, over a pipe: the chosen track's STRUCT_C and frame
// size, then its frame records exactly as the RCV file holds them (size word with the key bit,
// time word, bytes), then how the parse ended. The writer alone holds the output, and takes
// nothing on trust: every record is checked (its size, the count) before it is written, and the
// header is made by the library from what the writer counted.
//
// A control record is told from a frame record by its size word: a frame's has bits 24 to 30
// clear (its size has 24 bits), a control record's has them all set, then its code, then the
// length of what follows.
enum class StreamEnd {
    kDone,      // every frame was sent
    kRefused,   // the input cannot be converted (damaged, cut): why, and what was being done
    kNotTaken,  // the input is sound but holds nothing to convert (no WMV3 track, WVC1)
    kTimedOut,  // a read gave up at the deadline
    kCut,       // every frame there is was sent, but the file ends short of what it says
};

// Memory the parser and the writer share, made before the parser starts: the parser copies each
// frame into it once, and the writer writes it from there to the output, so that a frame costs
// the hand-over one copy, made on the parser's core. The writer trusts nothing in it but the
// bytes of frames: each record's header is read out, checked and written from the writer's own
// memory, and only the offsets the writer checked are read. The writer says how far it has
// written on a socket back (a stream socket pair), and the parser waits for room.
struct FrameRing {
    uint8_t* data = nullptr;
    size_t size = 0;
    int fd = -1;  // the memory, as a descriptor the other process maps

    // A ring of |size| bytes, to be shared with another process through |fd|, or why not.
    static Result<FrameRing> make(size_t size);
    // The ring another process made, mapped from its descriptor, or why not.
    static Result<FrameRing> map(int fd);
};

// What the writer is told before the first frame.
struct TrackHeader {
    StructC structC = {};
    uint32_t width = 0;
    uint32_t height = 0;
};

// The parser's side: frames collected into writes of a megabyte or more.
class FrameSender : public FrameSink {
  public:
    explicit FrameSender(int fd) : mFd(fd) {}
    // Frames go through |ring| where they fit, the writer's progress coming back on |credits|.
    FrameSender(int fd, FrameRing ring, int credits) : mFd(fd), mRing(ring), mCredits(credits) {}

    void sendHeader(const TrackHeader& header);
    Result<void> writeFrame(const FrameRecord& record, const uint8_t* data) override;
    uint32_t frames() const override { return mFrames; }
    bool failed() const override { return mFailed; }
    // The end: |what| ("cannot read") and |reason| where the parse did not end well.
    void sendEnd(StreamEnd end, const std::string& what = {}, const std::string& reason = {});

  private:
    void control(uint32_t code, const std::string& body);
    void flush(const uint8_t* more = nullptr, size_t moreSize = 0);
    // Tells the writer of the frames put in the ring since the last run.
    void sendRun();
    // Waits until the ring has |size| bytes free after the writer's position.
    bool waitForRoom(size_t size);

    int mFd;
    FrameRing mRing;
    int mCredits = -1;
    uint64_t mPosition = 0;  // bytes put in the ring, ever (its offset: modulo its size)
    uint64_t mWritten = 0;   // of them, what the writer has written
    uint64_t mRunStart = 0;
    uint32_t mRunFrames = 0;
    std::vector<uint8_t> mBuffer;
    uint32_t mFrames = 0;
    bool mFailed = false;
};

// The writer's side. Everything is read, checked, then given to |writer| a run of records at a
// time, in one write each.
class FrameReceiver {
  public:
    explicit FrameReceiver(int fd) : FrameReceiver(fd, FrameRing(), -1) {}
    FrameReceiver(int fd, FrameRing ring, int credits);

    // The track's header, or how the parse ended before it (an end that is not kDone).
    struct Ending {
        StreamEnd end = StreamEnd::kDone;
        std::string what;
        std::string reason;
    };
    Result<TrackHeader> readHeader(Ending* ending);
    // Every frame record to |writer|, calling |onRun| with the count of each run; how the parse
    // ended, or why the stream cannot be taken (a record out of bounds, the parser gone).
    Result<Ending> copyFrames(RcvWriter& writer, const std::function<void(uint32_t)>& onRun);

  private:
    // At least |size| bytes unread in the buffer: false where the stream ends first.
    bool fill(size_t size);
    Result<Ending> readEnding(uint32_t code, uint32_t length);
    // The frames of a run in the ring, each checked, gathered for |writer|, and written once
    // a megabyte or more is gathered.
    Result<uint32_t> copyRun(RcvWriter& writer, uint32_t length);
    // Writes what is gathered in one write, and tells the parser how far the ring is written.
    Result<void> writeGathered(RcvWriter& writer);

    int mFd;
    FrameRing mRing;
    int mCredits = -1;
    uint64_t mRingRead = 0;  // the end of the last run taken
    // The ring's records not yet written: for each, its header as checked, in the writer's own
    // memory, then its bytes in the ring. |mHeads| never grows past |mMaxHeads|, which it is
    // given room for at the start, so that |mGather| may point into it.
    size_t mMaxHeads = 0;
    std::vector<std::array<uint8_t, kFrameRecordHeaderSize>> mHeads;
    std::vector<struct iovec> mGather;
    size_t mGathered = 0;       // bytes
    uint64_t mGatheredEnd = 0;  // where in the ring the last of them ends
    std::vector<uint8_t> mBuffer;
    size_t mStart = 0;  // the first unread byte
    size_t mEnd = 0;    // past the last byte read
};

}  // namespace rcv
}  // namespace quendra_tool
