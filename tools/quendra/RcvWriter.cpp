/*
 * Copies one WMV3 track out of a media file into an RCV file, one frame record for each non-empty
 * packet. chooseWmv3Track() picks the track and refuses one with too little private data, and
 * writeRcv() counts on that when it copies STRUCT_C. The header needs the frame count, known only
 * after the last packet, so a blank one goes out first and is overwritten at offset 0. Bad input
 * leaves as a Failure, while a failing sink only ends the loop.
 */
#include "RcvWriter.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>

#include "Failure.h"
#include "RcvFormat.h"
#include "Text.h"

namespace quendra_tool {
namespace {

constexpr int kNoTrack = -1;

[[noreturn]] void refuse(const std::string& why) {
    throw Failure(kBadInput, "rcv: " + why);
}

const char kAdvanced[] =
        "is VC-1 Advanced profile (WVC1), which carries its sequence header in the stream; the "
        "RCV sequence-layer header is for Simple and Main profile (expected a WMV3 track)";

const MediaTrack& wmv3Track(const MediaReader& reader, std::optional<uint32_t> index,
                            const std::string& input) {
    const std::vector<MediaTrack>& tracks = reader.tracks();
    if (index) {
        // Tested apart from the range check, whose message prints tracks.size() - 1: with no
        // tracks that would wrap round to a huge number.
        if (tracks.empty()) refuse(input + " has no tracks (expected a WMV3 video track)");
        if (*index >= tracks.size()) {
            refuse(format("%s has no track %u (expected 0 to %zu)", input.c_str(), *index,
                          tracks.size() - 1));
        }
        const MediaTrack& track = tracks[*index];
        if (track.isVc1Advanced()) refuse(format("track %u %s", *index, kAdvanced));
        if (!track.isWmv3()) {
            refuse(format("track %u of %s is not WMV3 (expected a WMV3 video track)", *index,
                          input.c_str()));
        }
        return track;
    }
    // Remembers the first Advanced profile track only to explain a refusal. With audio, WVC1 and
    // WMV3 tracks the third is returned; without the third, the message names the second.
    int advanced = kNoTrack;
    for (const MediaTrack& track : tracks) {
        if (track.type == AVMEDIA_TYPE_VIDEO && track.isWmv3()) return track;
        if (advanced == kNoTrack && track.isVc1Advanced()) advanced = track.index;
    }
    if (advanced != kNoTrack) refuse(format("track %d %s", advanced, kAdvanced));
    refuse(input + " has no WMV3 track (expected a WMV3 video track)");
}

}  // namespace

const MediaTrack& chooseWmv3Track(const MediaReader& reader, std::optional<uint32_t> index,
                                  const std::string& input) {
    const MediaTrack& track = wmv3Track(reader, index, input);
    // Longer private data passes, since only its first kStructCSize bytes are used.
    if (track.extradataSize < static_cast<int>(rcv::kStructCSize)) {
        refuse(
                format("track %d of %s has %d bytes of codec private data (expected the 4 bytes "
                       "of STRUCT_C)",
                       track.index, input.c_str(), track.extradataSize));
    }
    return track;
}

uint32_t writeRcv(MediaReader& reader, const MediaTrack& track, ByteSink& sink,
                  const RcvSettings& settings, const std::string& input) {
    rcv::StructC structC;
    // Copies without looking at extradataSize, so the track must have come through
    // chooseWmv3Track().
    std::copy(track.extradata, track.extradata + rcv::kStructCSize, structC.begin());
    rcv::Header header = {};
    sink.write(header.data(), header.size());  // the real one once the frames are counted

    // Times as FFmpeg's own stream copy writes them: from the file's start, in milliseconds.
    const AVRational milliseconds = {1, 1000};
    // Asked for in the track's own time base, so that it can be subtracted from a packet's time
    // before rescaling.
    const int64_t start = reader.startTime(track.timeBase);
    reader.readOnly(track.index);  // what a copy of the track does not pay for: the others
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw Failure(kFailed, "rcv: out of memory");
    uint32_t frames = 0;
    while (!sink.failed()) {
        // Taken before the read, to place the damage when the packet carries no position of its
        // own.
        const int64_t offset = reader.position();
        const int result = reader.read(packet.get());
        // An error with the reader at its end also counts as the end, which keeps the frames
        // written so far.
        if (result == AVERROR_EOF || (result < 0 && reader.atEnd())) break;
        if (result < 0) {
            refuse(format("%s is damaged at frame %u, input offset %lld: %s", input.c_str(), frames,
                          static_cast<long long>(packet->pos >= 0 ? packet->pos : offset),
                          avError(result).c_str()));
        }
        // One packet serves all reads, so its data is released after each pass, on continue and
        // when refuse() throws too.
        std::unique_ptr<AVPacket, decltype(&av_packet_unref)> unref(packet.get(), av_packet_unref);
        // An empty packet is a frame the encoder dropped: there is nothing to decode.
        if (packet->stream_index != track.index || packet->size <= 0) continue;
        // Tested before the record is written: exactly kMaxFrames frames pass, and one more is
        // refused.
        if (frames == rcv::kMaxFrames) {
            refuse(format("%s has more than %u frames, the most NUMFRAMES' 24 bits hold",
                          input.c_str(), rcv::kMaxFrames));
        }
        if (static_cast<uint32_t>(packet->size) > rcv::kMaxFrameSize) {
            refuse(
                    format("frame %u of %s is %d bytes, more than a frame record's 24-bit size "
                           "holds",
                           frames, input.c_str(), packet->size));
        }
        const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        // In a 1/90000 time base, 3003 units after the start become 33 ms. A packet with neither
        // time gets 0, and one before the start gives a negative value that wraps in the cast
        // below.
        const int64_t time =
                pts != AV_NOPTS_VALUE ? av_rescale_q(pts - start, track.timeBase, milliseconds) : 0;
        uint8_t record[rcv::kFrameRecordHeaderSize];
        // The time word holds the low 32 bits, as readers take it.
        rcv::writeFrameRecordHeader(record, static_cast<uint32_t>(packet->size),
                                    (packet->flags & AV_PKT_FLAG_KEY) != 0,
                                    static_cast<uint32_t>(time));
        sink.write(record, sizeof(record));
        sink.write(packet->data, static_cast<size_t>(packet->size));
        ++frames;
        if (settings.onFrame) settings.onFrame(frames);
    }

    header = rcv::libraryHeader(structC, track.width, track.height, frames).bytes;
    if (!settings.libraryHeader) {
        rcv::writeLE32(header.data() + rcv::kFrameRateOffset, rcv::kVariableFrameRate);
    }
    // Has the placeholder's size, so the frame records behind it stay where they are.
    sink.writeAt(0, header.data(), header.size());
    return frames;
}

}  // namespace quendra_tool
