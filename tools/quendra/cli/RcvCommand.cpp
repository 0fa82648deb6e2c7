// quendra rcv: a WMV3 (VC-1 Simple/Main profile) track out to an RCV file: the 36-byte
// sequence-layer header that the library writes, then the frame records (SMPTE 421M, Annex L).

#include <stdio.h>
#include <unistd.h>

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
#include "Text.h"
#include "Wmv3Copy.h"

namespace quendra_tool {
namespace {

struct RcvOptions {
    std::string input;
    std::string output;
    std::optional<uint32_t> track;
    uint32_t timeout = 0;  // seconds; 0: no limit
    bool libraryHeader = false;
    bool quiet = false;
    bool sync = false;
    bool verbose = false;
};

// rcv's progress: bytes and frames so far, how far into the input, rate.
class Progress {
  public:
    Progress(bool show, const OutputFile& output) : mLine(show), mOutput(output) {}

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
        std::string line = format("rcv: %.1f MB, %u frames", written / 1e6, mFrames);
        if (size > 0 && position >= 0) line += format(", %.0f%%", 100.0 * position / size);
        const double seconds = mLine.elapsed();
        if (seconds > 0) line += format(", %.0f MB/s", written / 1e6 / seconds);
        mLine.draw(line);
    }

  private:
    ProgressLine mLine;
    const OutputFile& mOutput;
    std::function<int64_t()> mPosition;
    std::function<int64_t()> mSize;
    uint32_t mFrames = 0;
};

void runRcv(const RcvOptions& options) {
    showFfmpegLog(options.verbose);
    const std::string input = quotedName(options.input);
    const std::string output = quotedName(options.output);

    // Everything that can refuse the output does so before the input is read: the input is
    // only opened, so that the output can be told apart from it by any name.
    InputFile source;
    if (Result<void> opened = source.open(options.input); !opened) {
        throw Failure(kBadInput, "rcv: cannot read " + input + ": " + opened.reason());
    }
    OutputRules rules;
    rules.mustSeek = true;  // the frame count goes into the header at the end
    rules.sync = options.sync;
    rules.input = &source.status();
    OutputFile file;
    if (Result<void> opened = file.open(options.output, rules); !opened) {
        throw Failure(kBadInput, "rcv: cannot write " + output + ": " + opened.reason());
    }
    // Everything is open: from here the process reads the input and makes files in the
    // output's folder, and nothing else.
    FilePolicy files;
    files.readable.push_back(options.input);
    if (file.namesFiles()) files.namingFolders.push_back(file.folder());
    const SandboxReport sandbox = enterSandbox(files);
    if (options.verbose) {
        for (const std::string& problem : sandbox.problems()) {
            fprintf(stderr, "quendra: rcv: %s\n", problem.c_str());
        }
    }
    const Deadline deadline = options.timeout != 0 ? Deadline::after(options.timeout) : Deadline();
    source.setDeadline(deadline);
    // A read that gave up at the deadline is work not done (1); anything else the input holds
    // that cannot be written is bad input (2).
    auto refuse = [&](const std::string& what, const std::string& reason) {
        throw Failure(source.timedOut() ? kFailed : kBadInput,
                      "rcv: " + what + " " + input + ": " + reason);
    };

    Progress progress(!options.quiet, file);
    rcv::RcvWriter writer(file, options.libraryHeader);
    Result<MediaInput> opened = openMediaInput(source, options.input, deadline);
    if (!opened) refuse("cannot read", opened.reason());
    std::optional<std::string> cut;  // a file cut at a record boundary: written, then said
    if (opened->rcv) {
        // An RCV file is read record by record as it was written, and each frame keeps its
        // size, key flag, time word and bytes under the library's header.
        rcv::RcvReader& reader = *opened->rcv;
        const rcv::StoredHeader& header = opened->header;
        if (options.track && *options.track != 0) {
            refuse("cannot convert", format("it has no track %u (expected 0, an RCV file's one "
                                            "track)",
                                            *options.track));
        }
        progress.measureBy([&source] { return source.seek(0, SEEK_CUR); },
                           [&source] { return source.size(); });
        writer.begin();
        Result<void> copied =
                rcv::copyFrameRecords(reader, writer, [&progress] { progress.update(); });
        if (!copied) refuse("cannot convert", copied.reason());
        writer.finish(header.structC, header.width, header.height);
        cut = rcv::shortOfNumFrames(header, reader.records());
    } else {
        MediaReader& reader = *opened->media;
        Result<const MediaTrack*> track = chooseWmv3Track(reader, options.track);
        if (!track) refuse("cannot convert", track.reason());
        progress.measureBy([&reader] { return reader.position(); },
                           [&reader] { return reader.size(); });
        writer.begin();
        Result<void> copied =
                copyWmv3Track(reader, **track, writer, [&progress] { progress.update(); });
        if (!copied) refuse("cannot convert", copied.reason());
        writer.finish(rcv::structCFrom((*track)->extradata), (*track)->width, (*track)->height);
    }
    if (Result<void> committed = file.commit(); !committed) {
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
    command->add_option("OUTPUT", options->output, "the RCV file to write")->required();
    addParsedOption(command, "--track", &options->track, parseNumber,
                    "the track to write, by index (default: the first WMV3)")
            ->type_name("N");
    addParsedOption(
            command, "--timeout", &options->timeout,
            [](const std::string& text) {
                return parseDecimal(text, 86400, "a number of seconds");
            },
            "the longest the input may take, in seconds (default 0: no limit)")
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
            "OUTPUT is written as the README's \"Output files\" says (quendra(1): OUTPUT FILES);\n"
            "it may not be INPUT by any name, nor a FIFO or a pipe, which cannot take the frame\n"
            "count at the end. Status 2 for bad input or usage, 1 when the output cannot be\n"
            "written.");
    command->callback([options] { runRcv(*options); });
}

}  // namespace quendra_tool
