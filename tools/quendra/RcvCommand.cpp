// quendra rcv: a WMV3 (VC-1 Simple/Main profile) track out to an RCV file: the 36-byte
// sequence-layer header that the library writes, then the frame records (SMPTE 421M, Annex L).

extern "C" {
#include <libavutil/log.h>
}

#include <time.h>
#include <unistd.h>

#include <memory>

#include "CommandLine.h"
#include "Commands.h"
#include "Failure.h"
#include "MediaReader.h"
#include "Numbers.h"
#include "OutputFile.h"
#include "RcvWriter.h"
#include "Text.h"

namespace quendra_tool {
namespace {

struct RcvOptions {
    std::string input;
    std::string output;
    std::optional<uint32_t> track;
    bool libraryHeader = false;
    bool quiet = false;
    bool sync = false;
};

// One self-updating line on a terminal: bytes and frames so far, how far into the input, rate.
class Progress {
  public:
    Progress(bool show, const MediaReader& reader, const OutputFile& output)
        : mShow(show), mReader(reader), mOutput(output) {
        mStart = mLast = now();
    }

    // Asks the reader where it stands only when a line is due: the input's size costs a system
    // call, which every frame would otherwise pay.
    void update(uint32_t frames) {
        if (!mShow) return;
        const double t = now();
        if (t - mLast < 0.2) return;
        mLast = t;
        const int64_t position = mReader.position();
        const int64_t size = mReader.size();
        const double written = static_cast<double>(mOutput.written());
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
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }

    bool mShow;
    const MediaReader& mReader;
    const OutputFile& mOutput;
    bool mShown = false;
    double mStart, mLast;
};

void runRcv(const RcvOptions& options) {
    av_log_set_level(AV_LOG_QUIET);
    const std::string input = quotedName(options.input);
    const std::string output = quotedName(options.output);

    // Everything that can refuse the output does so before the input is read: the input is
    // only opened, so that the output can be told apart from it by any name.
    MediaReader reader;
    if (Result<void> opened = reader.openFile(options.input); !opened) {
        throw Failure(kBadInput, "rcv: cannot read " + input + ": " + opened.reason());
    }
    OutputRules rules;
    rules.mustSeek = true;  // the frame count goes into the header at the end
    rules.sync = options.sync;
    rules.input = &reader.fileStatus();
    OutputFile file;
    if (Result<void> opened = file.open(options.output, rules); !opened) {
        throw Failure(kBadInput, "rcv: cannot write " + output + ": " + opened.reason());
    }
    if (Result<void> read = reader.readHeaders(); !read) {
        throw Failure(kBadInput, "rcv: cannot read " + input + ": " + read.reason());
    }
    const MediaTrack& track = chooseWmv3Track(reader, options.track, input);

    Progress progress(!options.quiet && isatty(STDERR_FILENO), reader, file);
    RcvSettings settings;
    settings.libraryHeader = options.libraryHeader;
    settings.onFrame = [&progress](uint32_t frames) { progress.update(frames); };
    writeRcv(reader, track, file, settings, input);
    if (Result<void> committed = file.commit(); !committed) {
        throw Failure(kFailed, "rcv: writing " + output + " failed: " + committed.reason());
    }
}

}  // namespace

void addRcvCommand(CLI::App& app) {
    auto options = std::make_shared<RcvOptions>();
    CLI::App* command =
            app.add_subcommand("rcv", "A WMV3 track of a media file out to an RCV file");
    command->add_option("INPUT", options->input, "a local ASF, AVI, Matroska or RCV file")
            ->required();
    command->add_option("OUTPUT", options->output, "the RCV file to write")->required();
    addParsedOption(command, "--track", &options->track, parseNumber,
                    "the track to write, by index (default: the first WMV3)")
            ->type_name("N");
    command->add_flag("--library-header", options->libraryHeader,
                      "keep the library's 36 header bytes as they are: FRAMERATE 0");
    command->add_flag("--sync", options->sync,
                      "the file and its folder are on disk before the tool ends");
    command->add_flag("--quiet", options->quiet, "no progress line on a terminal");
    command->footer(
            "The file starts with the sequence-layer header from dec_slm and enc_slm_bs on the\n"
            "track's STRUCT_C and frame size, with NUMFRAMES the number of frames written. Its\n"
            "FRAMERATE word is set to 0xFFFFFFFF, so readers time frames by the frame layer;\n"
            "--library-header leaves it 0, as the library writes it. Each frame follows as its\n"
            "size (bit 31 set for a key frame), its presentation time in milliseconds and its\n"
            "bytes. An RCV input is written anew under the library's header.\n"
            "\n"
            "OUTPUT is written as the README's \"Output files\" says (quendra(1): OUTPUT FILES);\n"
            "it may not be INPUT by any name, nor a FIFO or a pipe, which cannot take the frame\n"
            "count at the end. Status 2 for bad input or usage, 1 when the output cannot be\n"
            "written.");
    command->callback([options] { runRcv(*options); });
}

}  // namespace quendra_tool
