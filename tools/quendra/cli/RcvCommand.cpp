// quendra rcv: a WMV3 (VC-1 Simple/Main profile) track out to an RCV file: the 36-byte
// sequence-layer header that the library writes, then the frame records (SMPTE 421M, Annex L).

#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>

#include "CommandLine.h"
#include "Commands.h"
#include "Failure.h"
#include "FfmpegLog.h"
#include "InputFile.h"
#include "MediaInput.h"
#include "MediaReader.h"
#include "Numbers.h"
#include "OutputFile.h"
#include "ProgressLine.h"
#include "RcvFormat.h"
#include "RcvReader.h"
#include "RcvWriter.h"
#include "Sandbox.h"
#include "StandardOutput.h"
#include "Text.h"
#include "Wmv3Copy.h"

namespace quendra_tool {
namespace {

struct RcvOptions {
    std::string input;
    std::string output;
    std::optional<uint32_t> track;
    uint64_t timeout = 0;  // milliseconds; 0: no limit
    bool libraryHeader = false;
    bool quiet = false;
    bool sync = false;
    bool verbose = false;
};

// rcv's progress: bytes and frames so far, how far into the input, rate.
class Progress {
  public:
    Progress(bool show, const ByteSink& output) : mLine(show), mOutput(output) {}

    // Where the input stands and how big it is: asked only when a line is due, since the size
    // costs a system call that every frame would otherwise pay.
    void measureBy(std::function<int64_t()> position, std::function<int64_t()> size) {
        mPosition = std::move(position);
        mSize = std::move(size);
    }

    void update() {
        ++mFrames;
        if (!mLine.due()) return;
        const int64_t position = mPosition ? mPosition() : -1;
        const int64_t size = mSize ? mSize() : -1;
        const double written = static_cast<double>(mOutput.written());
        std::string line =
                format("rcv: %.1f MB, ", written / 1e6) + counted(mFrames, "frame", "frames");
        if (size > 0 && position >= 0) line += format(", %.0f%%", 100.0 * position / size);
        const double seconds = mLine.elapsed();
        if (seconds > 0) line += format(", %.0f MB/s", written / 1e6 / seconds);
        mLine.draw(line);
    }

  private:
    ProgressLine mLine;
    const ByteSink& mOutput;
    std::function<int64_t()> mPosition;
    std::function<int64_t()> mSize;
    uint32_t mFrames = 0;
};

void runRcv(const RcvOptions& options) {
    showFfmpegLog(options.verbose);
    const std::string input = quotedName(options.input);
    // "-" is standard output, as for any shell tool; a pipe there gets the file once it is
    // whole.
    const bool standard = options.output == "-";
    const bool toPipe = standard && standardOutputIsStream();
    const std::string output = standard ? "standard output" : quotedName(options.output);

    // Everything that can refuse the output does so before the input is read: the input is
    // only opened, so that the output can be told apart from it by any name.
    InputFile source;
    if (Result<void> opened = source.open(options.input); !opened) {
        throw Failure(FailureKind::kBadInput, "rcv: cannot read " + input + ": " + opened.reason());
    }
    OutputRules rules;
    rules.mustSeek = true;  // the frame count goes into the header at the end
    rules.sync = options.sync;
    rules.input = &source.status();
    if (std::optional<std::string> refused = standard ? binaryOutputRefused() : std::nullopt) {
        throw Failure(FailureKind::kUsage, "rcv: cannot write standard output: " + *refused);
    }
    OutputFile file;
    PipedOutput piped;
    if (Result<void> opened =
                toPipe ? piped.open() : file.open(standard ? "/dev/stdout" : options.output, rules);
        !opened) {
        throw Failure(toPipe ? opened.kind() : FailureKind::kUsage,
                      "rcv: cannot write " + output + ": " + opened.reason());
    }
    ByteSink& sink = toPipe ? static_cast<ByteSink&>(piped) : file;
    // Everything is open: from here the process reads the input and makes files in the
    // output's folder, and nothing else.
    FilePolicy files;
    files.readable.push_back(options.input);
    if (!toPipe && file.namesFiles()) files.namingFolders.push_back(file.folder());
    const SandboxReport sandbox = enterSandbox(files);
    if (options.verbose) {
        for (const std::string& problem : sandbox.problems()) {
            fprintf(stderr, "quendra: rcv: %s\n", problem.c_str());
        }
    }
    const Deadline deadline = options.timeout != 0
                                      ? Deadline::after(std::chrono::milliseconds(options.timeout))
                                      : Deadline();
    source.setDeadline(deadline);
    // A read that gave up at the deadline is work not done; anything else the input holds that
    // cannot be written is of the kind its reason says: damaged, or not a file rcv takes.
    auto refuse = [&](const std::string& what, const auto& failed) {
        throw Failure(source.timedOut() ? FailureKind::kNotDone : failed.kind(),
                      "rcv: " + what + " " + input + ": " + failed.reason());
    };

    Progress progress(!options.quiet, sink);
    rcv::RcvWriter writer(sink, options.libraryHeader);
    Result<MediaInput> opened =
            openMediaInput(source, options.input, deadline, MediaReader::Depth::kTimes);
    if (!opened) refuse("cannot read", opened);
    std::optional<std::string> cut;  // a file cut at a record boundary: written, then said
    if (opened->rcv) {
        // An RCV file is read record by record as it was written, and each frame keeps its
        // size, key flag, time word and bytes under the library's header.
        rcv::RcvReader& reader = *opened->rcv;
        const rcv::StoredHeader& header = opened->header;
        if (options.track && *options.track != 0) {
            refuse("cannot convert",
                   Result<void>::failure(format("it has no track %u (expected 0, an RCV file's "
                                                "one track)",
                                                *options.track),
                                         FailureKind::kNotTaken));
        }
        progress.measureBy([&source] { return source.seek(0, SEEK_CUR); },
                           [&source] { return source.size(); });
        writer.begin();
        Result<void> copied =
                rcv::copyFrameRecords(reader, writer, [&progress] { progress.update(); });
        if (!copied) refuse("cannot convert", copied);
        writer.finish(header.structC, header.width, header.height);
        cut = rcv::shortOfNumFrames(header, reader.records());
    } else {
        MediaReader& reader = *opened->media;
        Result<const MediaTrack*> track = chooseWmv3Track(reader, options.track);
        if (!track) refuse("cannot convert", track);
        progress.measureBy([&reader] { return reader.position(); },
                           [&reader] { return reader.size(); });
        writer.begin();
        Result<void> copied =
                copyWmv3Track(reader, **track, writer, [&progress] { progress.update(); });
        if (!copied) refuse("cannot convert", copied);
        writer.finish(rcv::structCFrom((*track)->extradata), (*track)->width, (*track)->height);
    }
    if (Result<void> committed = toPipe ? piped.commit() : file.commit(); !committed) {
        throw Failure(kFailed, "rcv: writing " + output + " failed: " + committed.reason());
    }
    if (cut) {
        throw Failure(kFailed, "rcv: " + input + ": " + *cut + "; " + output + " holds the " +
                                       counted(writer.frames(), "frame", "frames") + " there are");
    }
}

}  // namespace

void addRcvCommand(CLI::App& app) {
    auto options = std::make_shared<RcvOptions>();
    CLI::App* command = app.add_subcommand(kRcvCommand.name, kRcvCommand.description);
    command->add_option("INPUT", options->input, "a local ASF, AVI, Matroska or RCV file")
            ->required();
    command->add_option("OUTPUT", options->output,
                        "the RCV file to write, or - for standard output")
            ->required();
    addParsedOption(command, "--track", &options->track, parseNumber,
                    "the track to write, by index (default: the first WMV3)")
            ->type_name("N");
    addParsedOption(
            command, "--timeout", &options->timeout,
            [](const std::string& text) { return parseSeconds(text, 86400); },
            "the longest the input may take, in seconds, a fraction if wanted (default 0: no "
            "limit)")
            ->type_name("SECONDS");
    command->add_flag("--library-header", options->libraryHeader,
                      "keep the library's 36 header bytes as they are: FRAMERATE 0");
    command->add_flag("--sync", options->sync,
                      "the file and its folder are on disk before the tool ends");
    command->add_flag("--quiet", options->quiet, "no progress line on a terminal");
    command->add_flag("--verbose", options->verbose,
                      "FFmpeg's messages, and what the sandbox could not do, on stderr");
    command->footer(
            "The file starts with the sequence-layer header from dec_slm and enc_slm_bs on the\n"
            "track's STRUCT_C and frame size, with NUMFRAMES the number of frames written. Its\n"
            "FRAMERATE word is set to 0xFFFFFFFF, so readers time frames by the frame layer;\n"
            "--library-header leaves it 0, as the library writes it. Each frame follows as its\n"
            "size (bit 31 set for a key frame), its presentation time in milliseconds and its\n"
            "bytes. An RCV input is written anew under the library's header.\n"
            "\n"
            "OUTPUT is made whole before it takes the place of a file of that name, which is\n"
            "left as it was if anything fails; it may not be INPUT by any name, nor a FIFO,\n"
            "which cannot take the frame count at the end. \"-\" is standard output: a pipe\n"
            "gets the file once it is whole.\n"
            "\n"
            "Status 0 when the file is written; 1 when it cannot be, when the input takes\n"
            "longer than --timeout, or when an RCV input ends short of its NUMFRAMES (written\n"
            "with the frames it has); 2 for a wrong command line; 3 for an input that is\n"
            "missing, damaged or cut short; 4 for one with no WMV3 track, or WVC1.");
    command->callback([options] { runRcv(*options); });
}

}  // namespace quendra_tool
