// SPDX-License-Identifier: Apache-2.0
#include "Wmv3Copy.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <deque>
#include <limits>

#include "FrameTimes.h"
#include "Text.h"

namespace quendra_tool {
namespace {

constexpr int kNoTrack = -1;

// The header's size fields are 32 bits, which the library and every reader take as signed.
constexpr uint32_t kMaxFrameSide = INT32_MAX;

// How far the file's start is looked for: every track's first packet is usually within the
// first few, and a track with none at all must not make the whole file be read twice.
constexpr int64_t kStartLookahead = 8 << 20;
constexpr size_t kStartPackets = 4096;

const char kAdvanced[] =
        "is VC-1 Advanced profile (WVC1), which carries its sequence header in the stream; the "
        "RCV sequence-layer header is for Simple and Main profile (expected a WMV3 track)";

// A track rcv does not take (none, not WMV3), or one it cannot write.
Result<const MediaTrack*> refuse(const std::string& why,
                                 FailureKind kind = FailureKind::kNotTaken) {
    return Result<const MediaTrack*>::failure(why, kind);
}

Result<const MediaTrack*> wmv3Track(const MediaReader& reader, std::optional<uint32_t> index) {
    const std::vector<MediaTrack>& tracks = reader.tracks();
    if (index) {
        if (tracks.empty()) return refuse("it has no tracks (expected a WMV3 video track)");
        if (*index >= tracks.size()) {
            return refuse(
                    format("it has no track %u (expected 0 to %zu)", *index, tracks.size() - 1));
        }
        const MediaTrack& track = tracks[*index];
        if (track.isVc1Advanced()) return refuse(format("track %u %s", *index, kAdvanced));
        if (!track.isWmv3()) {
            return refuse(format("track %u is not WMV3 (expected a WMV3 video track)", *index));
        }
        return &track;
    }
    int advanced = kNoTrack;
    for (const MediaTrack& track : tracks) {
        if (track.type == AVMEDIA_TYPE_VIDEO && track.isWmv3()) return &track;
        if (advanced == kNoTrack && track.isVc1Advanced()) advanced = track.index;
    }
    if (advanced != kNoTrack) return refuse(format("track %d %s", advanced, kAdvanced));
    return refuse("it has no WMV3 track (expected a WMV3 video track)");
}

int64_t timeOf(const AVPacket& packet) {
    return packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
}

// Where the file starts, as FFmpeg's stream copy counts times from it, and the copied track's
// packets read while it was looked for.
struct FileStart {
    int64_t start = 0;  // in AV_TIME_BASE
    std::deque<PacketPtr> held;
    int result = 0;  // the last read's: below 0 where the input ended, or failed, meanwhile
};

// Times count from the file's start: the earliest first time of any track, whatever the other
// tracks' headers say. Until every track has shown one, all are read (within the look-ahead),
// and |track|'s packets are kept to be written.
Result<FileStart> findFileStart(MediaReader& reader, const MediaTrack& track) {
    const size_t trackCount = reader.tracks().size();
    std::vector<bool> timed(trackCount, false);
    size_t untimed = trackCount;
    int64_t start = std::numeric_limits<int64_t>::max();
    // A packet the demuxer gives no time (a Matroska block before 0) has one all the same: its
    // track's next time less its duration. So a track's first time is its first known one less
    // the durations of the untimed packets before it, where each has one.
    std::vector<int64_t> untimedBefore(trackCount, 0);
    std::vector<bool> countable(trackCount, true);
    FileStart found;
    PacketPtr packet(av_packet_alloc());
    if (!packet) return Result<FileStart>::failure(avError(AVERROR(ENOMEM)));
    const int64_t origin = reader.position();
    for (size_t looked = 0;
         untimed > 0 && looked < kStartPackets && reader.position() - origin < kStartLookahead;
         ++looked) {
        found.result = reader.read(packet.get());
        if (found.result < 0) break;
        const size_t stream = static_cast<size_t>(packet->stream_index);
        if (stream < trackCount && !timed[stream] && timeOf(*packet) == AV_NOPTS_VALUE) {
            untimedBefore[stream] += packet->duration;
            if (packet->duration <= 0) countable[stream] = false;
        } else if (stream < trackCount && !timed[stream]) {
            timed[stream] = true;
            --untimed;
            const int64_t first = timeOf(*packet) - (countable[stream] ? untimedBefore[stream] : 0);
            start = std::min(start,
                             av_rescale_q(first, reader.tracks()[stream].timeBase, AV_TIME_BASE_Q));
        }
        if (packet->stream_index == track.index) {
            found.held.push_back(std::move(packet));
            packet.reset(av_packet_alloc());
            if (!packet) return Result<FileStart>::failure(avError(AVERROR(ENOMEM)));
        } else {
            av_packet_unref(packet.get());
        }
    }
    found.start = start == std::numeric_limits<int64_t>::max() ? 0 : start;
    return found;
}

// The held packets' times: the demuxer's, and before the first of them, back from it by the
// packets' durations.
std::vector<int64_t> heldTimes(const std::deque<PacketPtr>& held) {
    std::vector<int64_t> times, durations;
    times.reserve(held.size());
    durations.reserve(held.size());
    for (const PacketPtr& kept : held) {
        times.push_back(timeOf(*kept));
        durations.push_back(kept->duration);
    }
    return timesBeforeFirstKnown(std::move(times), durations, AV_NOPTS_VALUE);
}

// |track|'s packets as frame records to a sink: each its size, key flag, bytes and presentation
// time in milliseconds from the file's start. Where the demuxer leaves a later packet's time
// unset, it follows the one before.
class FrameRecords {
  public:
    FrameRecords(const MediaTrack& track, int64_t fileStart, rcv::FrameSink& sink)
        : mTimeBase(track.timeBase),
          mTrackStart(av_rescale_q(fileStart, AV_TIME_BASE_Q, track.timeBase)),
          mSink(sink) {}

    // |frame| at time |known| in the track's time base (AV_NOPTS_VALUE: none).
    Result<void> write(const AVPacket& frame, int64_t known) {
        int64_t pts = known;
        if (pts == AV_NOPTS_VALUE && mLastTime != AV_NOPTS_VALUE && mLastDuration > 0) {
            pts = mLastTime + mLastDuration;
        }
        if (pts != AV_NOPTS_VALUE) mLastTime = pts, mLastDuration = frame.duration;
        // An empty packet is a frame the encoder dropped: there is nothing to decode.
        if (frame.size <= 0) return Result<void>::ok();
        const AVRational milliseconds = {1, 1000};
        const int64_t time = pts != AV_NOPTS_VALUE
                                     ? av_rescale_q(pts - mTrackStart, mTimeBase, milliseconds)
                                     : 0;
        rcv::FrameRecord record;
        record.size = static_cast<uint32_t>(frame.size);
        record.key = (frame.flags & AV_PKT_FLAG_KEY) != 0;
        record.time = static_cast<uint32_t>(time);  // the low 32 bits, as readers take them
        return mSink.writeFrame(record, frame.data);
    }

  private:
    AVRational mTimeBase;
    int64_t mTrackStart;
    rcv::FrameSink& mSink;
    int64_t mLastTime = AV_NOPTS_VALUE;
    int64_t mLastDuration = 0;
};

// The track's packets after those held, read to the input's end, as records. |result| is the
// last read's before them. A sink that has failed gets nothing more: its owner reports why.
Result<void> copyRest(MediaReader& reader, const MediaTrack& track, FrameRecords& records,
                      const rcv::FrameSink& sink, int result) {
    PacketPtr packet(av_packet_alloc());
    if (!packet) return Result<void>::failure(avError(AVERROR(ENOMEM)));
    while (result >= 0 && !sink.failed()) {
        const int64_t offset = reader.position();
        result = reader.read(packet.get());
        if (result < 0) {
            if (result == AVERROR_EOF || reader.atEnd()) break;
            return Result<void>::failure(
                    format("damaged at frame %u, input offset %lld: %s", sink.frames(),
                           static_cast<long long>(packet->pos >= 0 ? packet->pos : offset),
                           reader.reason(result).c_str()));
        }
        std::unique_ptr<AVPacket, decltype(&av_packet_unref)> unref(packet.get(), av_packet_unref);
        if (packet->stream_index != track.index) continue;
        if (Result<void> written = records.write(*packet, timeOf(*packet)); !written) {
            return written;
        }
    }
    if (result < 0 && result != AVERROR_EOF && !reader.atEnd()) {
        return Result<void>::failure(
                format("damaged at frame %u: %s", sink.frames(), reader.reason(result).c_str()));
    }
    return Result<void>::ok();
}

}  // namespace

Result<const MediaTrack*> chooseWmv3Track(const MediaReader& reader,
                                          std::optional<uint32_t> index) {
    Result<const MediaTrack*> track = wmv3Track(reader, index);
    // A WMV3 stream carries no frame size of its own: the header's is all a decoder has.
    if (track && ((*track)->width == 0 || (*track)->height == 0 ||
                  (*track)->width > kMaxFrameSide || (*track)->height > kMaxFrameSide)) {
        return refuse(format("track %d has a frame size of %ux%u (expected 1 to %u each: a WMV3 "
                             "stream carries no size of its own, and a decoder has only the "
                             "header's)",
                             (*track)->index, (*track)->width, (*track)->height, kMaxFrameSide),
                      FailureKind::kBadInput);
    }
    if (track && (*track)->extradataSize < rcv::kStructCSize) {
        return refuse(format("track %d has %zu bytes of codec private data (expected the 4 bytes "
                             "of STRUCT_C)",
                             (*track)->index, (*track)->extradataSize),
                      FailureKind::kBadInput);
    }
    return track;
}

Result<void> copyWmv3Track(MediaReader& reader, const MediaTrack& track, rcv::FrameSink& writer) {
    Result<FileStart> found = findFileStart(reader, track);
    if (!found) return Result<void>::failure(found.reason());
    reader.readOnly(track.index);  // what a copy of the track does not pay for: the others
    FrameRecords records(track, found->start, writer);
    const std::vector<int64_t> times = heldTimes(found->held);
    for (size_t i = 0; i < found->held.size(); ++i) {
        if (Result<void> written = records.write(*found->held[i], times[i]); !written) {
            return written;
        }
    }
    found->held.clear();
    return copyRest(reader, track, records, writer, found->result);
}

}  // namespace quendra_tool
