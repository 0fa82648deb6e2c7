// quendra rcv: a WMV3 (VC-1 Simple/Main profile) track out to an RCV file: the 36-byte
// sequence-layer header that the library writes, then the frame layer (SMPTE 421M, Annex L).

#include <quendra.h>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <memory>

#include "CommandLine.h"
#include "Commands.h"
#include "Listing.h"
#include "MediaReader.h"
#include "OutputFile.h"

namespace quendra_tool {
namespace {

constexpr size_t kHeaderSize = 36;
constexpr size_t kFrameRateOffset = 32;  // STRUCT_B's FRAMERATE word
constexpr uint32_t kVariableFrameRate = 0xFFFFFFFF;
constexpr uint32_t kMaxFrames = 0xFFFFFF;  // NUMFRAMES has 24 bits
constexpr uint32_t kKeyFrame = 0x80000000;
constexpr int kNoTrack = -1;

struct RcvOptions {
    std::string input;
    std::string output;
    uint32_t track = 0;
    bool haveTrack = false;
    bool libraryHeader = false;
    bool quiet = false;
};

void writeLE32(unsigned char* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

[[noreturn]] void refuse(const std::string& why) {
    throw UsageError("rcv: " + why);
}

// The track to write: the one asked for, or the first WMV3 video track.
const MediaTrack& chooseTrack(const MediaReader& reader, const RcvOptions& options) {
    const std::vector<MediaTrack>& tracks = reader.tracks();
    const std::string input = quotedText(options.input);
    const char* advanced =
            "is VC-1 Advanced profile (WVC1), which carries its sequence header in the stream; "
            "the RCV sequence-layer header is for Simple and Main profile (expected a WMV3 track)";
    if (options.haveTrack) {
        if (options.track >= tracks.size()) {
            refuse(format("%s has no track %u (expected 0 to %zu)", input.c_str(), options.track,
                          tracks.size() - 1));
        }
        const MediaTrack& track = tracks[options.track];
        if (track.isVc1Advanced()) refuse(format("track %u %s", options.track, advanced));
        if (!track.isWmv3()) {
            refuse(format("track %u of %s is not WMV3 (expected a WMV3 video track)", options.track,
                          input.c_str()));
        }
        return track;
    }
    int advancedTrack = kNoTrack;
    for (const MediaTrack& track : tracks) {
        if (track.type == AVMEDIA_TYPE_VIDEO && track.isWmv3()) return track;
        if (advancedTrack == kNoTrack && track.isVc1Advanced()) advancedTrack = track.index;
    }
    if (advancedTrack != kNoTrack) refuse(format("track %d %s", advancedTrack, advanced));
    refuse(input + " has no WMV3 track (expected a WMV3 video track)");
}

// One self-updating line on a terminal: bytes and frames so far, how far into the input, rate.
class Progress {
  public:
    explicit Progress(bool show) : mShow(show) { mStart = mLast = now(); }

    // Asks the reader where it stands only when a line is due: the input's size costs a system
    // call, which every packet would otherwise pay.
    void update(uint64_t written, uint32_t frames, const MediaReader& reader) {
        if (!mShow) return;
        double t = now();
        if (t - mLast < 0.2) return;
        mLast = t;
        const int64_t position = reader.position();
        const int64_t size = reader.size();
        std::string line = format("\rrcv: %.1f MB, %u frames", written / 1e6, frames);
        if (size > 0 && position >= 0) line += format(", %.0f%%", 100.0 * position / size);
        if (t > mStart) line += format(", %.0f MB/s", written / 1e6 / (t - mStart));
        line += "\033[K";
        mShown = write(STDERR_FILENO, line.data(), line.size()) > 0 || mShown;
    }

    ~Progress() {
        if (mShown) (void)!write(STDERR_FILENO, "\r\033[K", 4);
    }

  private:
    static double now() {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec + ts.tv_nsec / 1e9;
    }

    bool mShow;
    bool mShown = false;
    double mStart, mLast;
};

void runRcv(const RcvOptions& options) {
    av_log_set_level(AV_LOG_QUIET);
    MediaReader reader;
    std::string error = reader.open(options.input);
    if (!error.empty()) refuse("cannot read " + quotedText(options.input) + ": " + error);
    const MediaTrack& track = chooseTrack(reader, options);
    if (track.extradataSize < 4) {
        refuse(
                format("track %d of %s has %d bytes of codec private data (expected the 4 bytes "
                       "of STRUCT_C)",
                       track.index, quotedText(options.input).c_str(), track.extradataSize));
    }

    OutputFile output;
    error = output.open(options.output);
    if (!error.empty()) {
        refuse("cannot write " + quotedText(options.output) + ": " + error);
    }
    if (!output.seekable()) {
        refuse(quotedText(options.output) +
               " cannot go back (a pipe, or opened to append), and the frame count goes into "
               "the header at the end (expected a file or a device)");
    }

    unsigned char structC[4];
    std::copy(track.extradata, track.extradata + 4, structC);
    android::VC1_SL_META meta = {};
    android::dec_slm(&meta, structC, track.width, track.height);
    unsigned char header[kHeaderSize] = {};
    output.write(header, sizeof(header));  // the real one once the frames are counted

    // Times as FFmpeg's own stream copy writes them: from the file's start, in milliseconds.
    const AVRational milliseconds = {1, 1000};
    const int64_t start = reader.startTime(track.timeBase);
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw Failure(1, "rcv: out of memory");
    Progress progress(!options.quiet && isatty(STDERR_FILENO));
    uint32_t frames = 0;
    while (!output.failed()) {
        int64_t offset = reader.position();
        int result = reader.read(packet.get());
        if (result == AVERROR_EOF) break;
        if (result < 0) {
            refuse(format("%s is damaged at frame %u, input offset %lld: %s",
                          quotedText(options.input).c_str(), frames,
                          static_cast<long long>(packet->pos >= 0 ? packet->pos : offset),
                          avError(result).c_str()));
        }
        std::unique_ptr<AVPacket, decltype(&av_packet_unref)> unref(packet.get(), av_packet_unref);
        // An empty packet is a frame the encoder dropped: there is nothing to decode.
        if (packet->stream_index != track.index || packet->size == 0) continue;
        if (frames == kMaxFrames) {
            refuse(format("%s has more than %u frames, the most NUMFRAMES' 24 bits hold",
                          quotedText(options.input).c_str(), kMaxFrames));
        }
        if (static_cast<uint32_t>(packet->size) >= kKeyFrame) {
            refuse(format("frame %u of %s is %d bytes, more than the frame layer's 31 bits hold",
                          frames, quotedText(options.input).c_str(), packet->size));
        }
        int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        int64_t time =
                pts != AV_NOPTS_VALUE ? av_rescale_q(pts - start, track.timeBase, milliseconds) : 0;
        unsigned char frameHeader[8];
        writeLE32(frameHeader, static_cast<uint32_t>(packet->size) |
                                       ((packet->flags & AV_PKT_FLAG_KEY) ? kKeyFrame : 0));
        writeLE32(frameHeader + 4,
                  static_cast<uint32_t>(time));  // the low 32 bits, as readers take
        output.write(frameHeader, sizeof(frameHeader));
        output.write(packet->data, static_cast<size_t>(packet->size));
        ++frames;
        progress.update(output.written(), frames, reader);
    }

    meta.num_frames = static_cast<int32_t>(frames);
    android::enc_slm_bs(header, &meta);
    // The library leaves STRUCT_B zero, which readers take as one frame a second; all ones says
    // the frame layer's own times count.
    if (!options.libraryHeader) writeLE32(header + kFrameRateOffset, kVariableFrameRate);
    output.writeAt(0, header, sizeof(header));
    error = output.commit();
    if (!error.empty()) {
        throw Failure(1, "rcv: writing " + quotedText(options.output) + " failed: " + error);
    }
}

}  // namespace

void addRcvCommand(CLI::App& app) {
    auto options = std::make_shared<RcvOptions>();
    CLI::App* command =
            app.add_subcommand("rcv", "A WMV3 track of a media file out to an RCV file");
    command->add_option("INPUT", options->input, "an ASF, AVI or Matroska file")->required();
    command->add_option("OUTPUT", options->output, "the RCV file to write")->required();
    CLI::Option* track = addParsedOption(command, "--track", &options->track, parseNumber,
                                         "the track to write, by index (default: the first WMV3)")
                                 ->type_name("N");
    command->add_flag("--library-header", options->libraryHeader,
                      "keep the library's 36 header bytes as they are: FRAMERATE 0");
    command->add_flag("--quiet", options->quiet, "no progress line on a terminal");
    command->footer(
            "The file starts with the sequence-layer header from dec_slm and enc_slm_bs on the\n"
            "track's STRUCT_C and frame size, with NUMFRAMES the number of frames written. Its\n"
            "FRAMERATE word is set to 0xFFFFFFFF, so readers time frames by the frame layer;\n"
            "--library-header leaves it 0, as the library writes it. Each frame follows as its\n"
            "size (bit 31 set for a key frame), its presentation time in milliseconds and its\n"
            "bytes. The file is written whole or not at all.\n"
            "\n"
            "Status 2 for bad input or usage, 1 when the output cannot be written.");
    command->callback([options, track] {
        options->haveTrack = track->count() > 0;
        runRcv(*options);
    });
}

}  // namespace quendra_tool
