// SPDX-License-Identifier: Apache-2.0
#include "RcvWriter.h"

#include "Text.h"

namespace quendra_tool {
namespace rcv {

// Writes an RCV file in the order begin(), frame records, finish(), and copies records into it
// from a reader. begin() has to come first: finish() writes the real header at offset 0, over the
// zeros, and would otherwise overwrite the first records. The write methods check that the frame
// count still fits before they touch the sink, then add to mFrames, which finish() stores as
// NUMFRAMES.
void RcvWriter::begin() {
    const HeaderBytes placeholder = {};
    mSink.write(placeholder.data(), placeholder.size());
}

namespace {

Result<void> roomFor(uint32_t written, uint32_t more) {
    // |written| must not be above kMaxFrames, or the subtraction would wrap; adding |more| instead
    // could overflow 32 bits. With 0xFFFFFE frames written, one more fits and two do not.
    if (more > kMaxFrames - written) {
        return Result<void>::failure(
                format("more than %u frames, the most NUMFRAMES' 24 bits hold", kMaxFrames));
    }
    return Result<void>::ok();
}

}  // namespace

Result<void> checkFrame(uint32_t written, const FrameRecord& record) {
    if (Result<void> room = roomFor(written, 1); !room) return room;
    if (record.size > kMaxFrameSize) {
        return Result<void>::failure(
                format("frame %u is %u bytes, more than a frame record's 24-bit size holds",
                       written, record.size));
    }
    return Result<void>::ok();
}

Result<void> RcvWriter::writeFrame(const FrameRecord& record, const uint8_t* data) {
    if (Result<void> fits = checkFrame(mFrames, record); !fits) return fits;
    uint8_t head[kFrameRecordHeaderSize];
    writeFrameRecordHeader(head, record);
    mSink.write(head, sizeof(head));
    mSink.write(data, record.size);
    ++mFrames;
    return Result<void>::ok();
}

Result<void> RcvWriter::writeRecords(const uint8_t* data, size_t size, uint32_t frames) {
    if (Result<void> room = roomFor(mFrames, frames); !room) return room;
    mSink.write(data, size);
    mFrames += frames;
    return Result<void>::ok();
}

Result<void> RcvWriter::writeGathered(const struct iovec* iov, size_t count, uint32_t frames) {
    if (Result<void> room = roomFor(mFrames, frames); !room) return room;
    mSink.writeGathered(iov, count);
    mFrames += frames;
    return Result<void>::ok();
}

void RcvWriter::finish(const StructC& structC, uint32_t width, uint32_t height) {
    HeaderBytes header = libraryHeader(structC, width, height, mFrames).bytes;
    if (!mLibraryHeader) writeLE32(header.data() + kFrameRateOffset, kVariableFrameRate);
    mSink.writeAt(0, header.data(), header.size());
}

Result<void> copyFrameRecords(RcvReader& reader, FrameSink& writer) {
    FrameRecord record;
    std::vector<uint8_t> payload;
    // A failed sink ends the loop as the end of the file does, with ok, so the caller has to ask
    // failed() as well. The payload buffer is reused from record to record.
    while (!writer.failed()) {
        Result<bool> read = reader.next(&record, &payload);
        if (!read) return Result<void>::failure(read.reason());
        if (!*read) break;
        if (Result<void> written = writer.writeFrame(record, payload.data()); !written) {
            return written;
        }
    }
    return Result<void>::ok();
}

}  // namespace rcv
}  // namespace quendra_tool
