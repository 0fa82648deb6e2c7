// SPDX-License-Identifier: Apache-2.0
// quendra rcv: a WMV3 (VC-1 Simple/Main profile) track out to an RCV file: the 36-byte
// sequence-layer header that the library writes, then the frame records (SMPTE 421M, Annex L).

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "CommandLine.h"
#include "Commands.h"
#include "Failure.h"
#include "InputFile.h"
#include "Numbers.h"
#include "OutputFile.h"
#include "ProgressLine.h"
#include "RcvFolder.h"
#include "RcvFrontEnd.h"
#include "StandardOutput.h"
#include "Text.h"

namespace quendra_tool {
namespace {

struct RcvOptions {
    // INPUT OUTPUT; with --output-dir, the inputs alone.
    std::vector<std::string> paths;
    std::optional<std::string> folder;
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
    Progress(bool show, const InputFile& input) : mLine(show), mInput(input) {}

    // The writer's count of frames and bytes written so far.
    void update(uint32_t frames, uint64_t bytes) {
        if (!mLine.due()) return;
        // The parser reads the input through the same open file: its offset is the parser's.
        const int64_t position = lseek(mInput.fd(), 0, SEEK_CUR);
        const int64_t size = mInput.size();
        const double written = static_cast<double>(bytes);
        std::string line =
                format("rcv: %.1f MB, ", written / 1e6) + counted(frames, "frame", "frames");
        if (size > 0 && position >= 0) line += format(", %.0f%%", 100.0 * position / size);
        const double seconds = mLine.elapsed();
        if (seconds > 0) line += format(", %.0f MB/s", written / 1e6 / seconds);
        mLine.draw(line);
    }

  private:
    ProgressLine mLine;
    const InputFile& mInput;
};

// Writes |track| (the first WMV3 where none) of |inputPath| to |outputPath|.
void writeOne(const RcvOptions& options, const std::string& inputPath,
              const std::string& outputPath, std::optional<uint32_t> track) {
    const std::string input = quotedName(inputPath);
    // "-" is standard output, as for any shell tool; a pipe there gets the file once it is
    // whole.
    const bool standard = outputPath == "-";
    const bool toPipe = standard && standardOutputIsStream();
    const std::string output = standard ? "standard output" : quotedName(outputPath);

    // Everything that can refuse the output does so before the input is read: the input is
    // only opened, so that the output can be told apart from it by any name.
    InputFile source;
    if (Result<void> opened = source.open(inputPath); !opened) {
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
                toPipe ? piped.open() : file.open(standard ? "/dev/stdout" : outputPath, rules);
        !opened) {
        throw Failure(toPipe ? opened.kind() : FailureKind::kUsage,
                      "rcv: cannot write " + output + ": " + opened.reason());
    }
    RcvParserOptions parser;
    parser.name = inputPath;
    parser.track = track;
    parser.timeout = options.timeout;
    parser.verbose = options.verbose;
    Progress progress(!options.quiet, source);
    Result<RcvWritten> written = writeThroughParser(
            source, parser, toPipe ? piped.writes() : file.writes(), options.libraryHeader,
            [&progress](uint32_t frames, uint64_t bytes) { progress.update(frames, bytes); });
    if (!written) throw Failure(written.kind(), "rcv: " + written.reason());
    if (written->error != 0) {
        throw Failure(kFailed, "rcv: writing " + output + " failed: " + strerror(written->error));
    }
    if (Result<void> committed = toPipe ? piped.commit() : file.commit(); !committed) {
        throw Failure(kFailed, "rcv: writing " + output + " failed: " + committed.reason());
    }
    if (written->cut) {
        throw Failure(kFailed, "rcv: " + input + ": " + *written->cut + "; " + output +
                                       " holds the " + counted(written->frames, "frame", "frames") +
                                       " there are");
    }
}

// The status and one line of a Failure, as main gives them, for one file of many.
int statusOf(const std::function<void()>& run) {
    try {
        run();
        return 0;
    } catch (const Failure& failure) {
        if (failure.what()[0] != '\0') fprintf(stderr, "quendra: %s\n", failure.what());
        return failure.status;
    }
}

// Every WMV3 track of every input (or --track of each) into the folder, each its own file.
void runIntoFolder(const RcvOptions& options) {
    ProbeParserOptions parser;
    parser.timeout = options.timeout;
    parser.verbose = options.verbose;
    Result<std::vector<RcvFolderInput>> plan =
            planRcvFolder(options.paths, *options.folder, options.track, parser);
    if (!plan) throw Failure(plan.kind(), "rcv: " + plan.reason());
    int first = 0;
    for (const RcvFolderInput& input : *plan) {
        if (input.refused) {
            fprintf(stderr, "quendra: rcv: %s\n", input.refused->c_str());
            if (first == 0) first = exitStatus(input.kind);
        }
        for (const RcvFolderFile& file : input.files) {
            const int status =
                    statusOf([&] { writeOne(options, file.input, file.output, file.track); });
            if (first == 0) first = status;
        }
    }
    if (first != 0) throw Failure(first, "");  // each has said why
}

void runRcv(const RcvOptions& options) {
    if (options.folder) return runIntoFolder(options);
    if (options.paths.size() != 2) {
        throw Failure(FailureKind::kUsage,
                      "rcv: expected INPUT OUTPUT, or --output-dir FOLDER and the inputs (see "
                      "quendra rcv --help)");
    }
    writeOne(options, options.paths[0], options.paths[1], options.track);
}

}  // namespace

void addRcvCommand(CLI::App& app) {
    auto options = std::make_shared<RcvOptions>();
    CLI::App* command = app.add_subcommand(kRcvCommand.name, kRcvCommand.description);
    command->add_option("INPUT", options->paths,
                        "INPUT OUTPUT: a local ASF, AVI, Matroska or RCV file, and the RCV file "
                        "to write (- for standard output); with --output-dir, the inputs alone")
            ->required();
    addTextOption(command, "-o,--output-dir", &options->folder,
                  "write every WMV3 track of each input into FOLDER, as NAME.TRACK.rcv")
            ->type_name("FOLDER");
    addParsedOption(command, "--track", &options->track, parseNumber,
                    "the track to write, by index (default: the first WMV3; with --output-dir, "
                    "every one)")
            ->type_name("N");
    addTimeoutOption(command, &options->timeout,
                     "the longest the input may take, in seconds, a fraction if wanted (default "
                     "0: no limit)");
    command->add_flag("--library-header", options->libraryHeader,
                      "keep the library's 36 header bytes as they are: FRAMERATE 0");
    command->add_flag("--sync", options->sync,
                      "the file and its folder are on disk before the tool ends");
    command->add_flag("-q,--quiet", options->quiet, "no progress line on a terminal");
    command->add_flag("-v,--verbose", options->verbose,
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
            "With --output-dir FOLDER, each input's WMV3 tracks (or --track of each) are written\n"
            "into FOLDER, each as the input's name without its extension, the track's index and\n"
            ".rcv: track 1 of clips/talk.asf is FOLDER/talk.1.rcv. Each input is read first to\n"
            "find its tracks, then again for each, so only regular files are taken without\n"
            "--track. Two tracks that would take one name are refused before anything is\n"
            "written. An input that fails is said, and the rest are written; the status is that\n"
            "of the first that failed.\n"
            "\n"
            "Status 0 when the file is written; 1 when it cannot be, when the input takes\n"
            "longer than --timeout, or when an RCV input ends short of its NUMFRAMES (written\n"
            "with the frames it has); 2 for a wrong command line; 3 for an input that is\n"
            "missing, damaged or cut short; 4 for one with no WMV3 track, or WVC1.");
    command->callback([options] { runRcv(*options); });
}

}  // namespace quendra_tool
