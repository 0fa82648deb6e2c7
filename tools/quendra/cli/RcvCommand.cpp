// SPDX-License-Identifier: Apache-2.0
// quendra rcv: a WMV3 (VC-1 Simple/Main profile) track out to an RCV file: the 36-byte
// sequence-layer header that the library writes, then the frame records (SMPTE 421M, Annex L).

#include <android-base/unique_fd.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

#include "CommandLine.h"
#include "Commands.h"
#include "Failure.h"
#include "FfmpegLog.h"
#include "FrameStream.h"
#include "InputFile.h"
#include "MediaInput.h"
#include "MediaReader.h"
#include "Numbers.h"
#include "OutputFile.h"
#include "ParserLog.h"
#include "ParserProcess.h"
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

// The pipe from the parser to the writer holds this much (the most an unprivileged process may
// ask for by default), so that the writer reads a megabyte at a time.
constexpr int kPipeSize = 1 << 20;
// The memory the frames cross in (FrameStream.h): frames up to half of it go through it, larger
// ones through the pipe.
constexpr size_t kRingSize = 8 << 20;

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
    Progress(bool show, const ByteSink& output, const InputFile& input)
        : mLine(show), mOutput(output), mInput(input) {}

    void update(uint32_t frames) {
        mFrames += frames;
        if (!mLine.due()) return;
        // The parser reads the input through the same open file: its offset is the parser's.
        const int64_t position = lseek(mInput.fd(), 0, SEEK_CUR);
        const int64_t size = mInput.size();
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
    const InputFile& mInput;
    uint32_t mFrames = 0;
};

// The parser: reads the input from its descriptor, chooses the track and sends its frames to
// the writer (FrameStream.h). It holds nothing else: no output, no folder, no terminal.
[[noreturn]] void parseForWriter(InputFile& source, int frames, const rcv::FrameRing& ring,
                                 int credits, const RcvOptions& options) {
    Descriptors own;
    own.writes = {frames, STDERR_FILENO};
    const SandboxReport sandbox = enterSandbox(ProcessPolicy::kParser, {}, own);
    if (options.verbose) {
        for (const std::string& problem : sandbox.problems()) {
            fprintf(stderr, "quendra: rcv: parser: %s\n", problem.c_str());
        }
    }
    const Deadline deadline = options.timeout != 0
                                      ? Deadline::after(std::chrono::milliseconds(options.timeout))
                                      : Deadline();
    source.setDeadline(deadline);
    rcv::FrameSender sender(frames, ring, credits);
    // A read that gave up at the deadline is work not done; anything else the input holds that
    // cannot be written is of the kind its reason says: damaged, or not a file rcv takes.
    auto refuse = [&](const std::string& what, const auto& failed) {
        const rcv::StreamEnd end = source.timedOut() ? rcv::StreamEnd::kTimedOut
                                   : failed.kind() == FailureKind::kNotTaken
                                           ? rcv::StreamEnd::kNotTaken
                                           : rcv::StreamEnd::kRefused;
        sender.sendEnd(end, what, failed.reason());
        _exit(0);
    };
    Result<MediaInput> opened =
            openMediaInput(source, options.input, deadline, MediaReader::Depth::kTimes);
    if (!opened) refuse("cannot read", opened);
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
        sender.sendHeader({header.structC, header.width, header.height});
        Result<void> copied = rcv::copyFrameRecords(reader, sender);
        if (!copied) refuse("cannot convert", copied);
        // A file cut at a record boundary: its frames are written, then the cut is said.
        if (std::optional<std::string> cut = rcv::shortOfNumFrames(header, reader.records())) {
            sender.sendEnd(rcv::StreamEnd::kCut, "cannot convert all of", *cut);
            _exit(0);
        }
    } else {
        MediaReader& reader = *opened->media;
        Result<const MediaTrack*> track = chooseWmv3Track(reader, options.track);
        if (!track) refuse("cannot convert", track);
        sender.sendHeader(
                {rcv::structCFrom((*track)->extradata), (*track)->width, (*track)->height});
        Result<void> copied = copyWmv3Track(reader, **track, sender);
        if (!copied) refuse("cannot convert", copied);
    }
    sender.sendEnd(rcv::StreamEnd::kDone);
    _exit(0);
}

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

    // Everything is open: the parser gets the input and a pipe for the frames, and this
    // process, the writer, keeps the output and its folder.
    int pipeFds[2], creditFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, creditFds) != 0) {
        throw Failure(kFailed, std::string("rcv: cannot make a pipe: ") + strerror(errno));
    }
    android::base::unique_fd framesIn(pipeFds[0]), framesOut(pipeFds[1]);
    android::base::unique_fd creditsIn(creditFds[0]), creditsOut(creditFds[1]);
    fcntl(framesOut, F_SETPIPE_SZ, kPipeSize);  // fewer, larger reads; the default elsewhere
    Result<rcv::FrameRing> ring = rcv::FrameRing::make(kRingSize);
    if (!ring) throw Failure(kFailed, "rcv: cannot share memory with the parser: " + ring.reason());
    ParserProcess parser = ParserProcess::start({source.fd(), framesOut.get(), creditsIn.get()});
    if (parser.pid < 0) throw Failure(kFailed, "rcv: " + parser.problem);
    if (parser.pid == 0) {
        parseForWriter(source, framesOut.get(), *ring, creditsIn.get(), options);
    }
    framesOut.reset();
    creditsIn.reset();
    killParserOnSignals(parser.pid);
    std::thread log = startParserLog(parser.errorPipe);
    struct Joined {
        std::thread& thread;
        pid_t parser;
        ~Joined() {
            kill(parser, SIGKILL);  // nothing more is wanted of it, whatever it is doing
            thread.join();
        }
    } joined{log, parser.pid};

    FilePolicy files;
    Descriptors own;
    own.writes = toPipe ? piped.descriptors() : file.descriptors();
    own.writes.push_back(STDERR_FILENO);
    own.sockets = {creditsOut.get()};
    own.peer = parser.pid;
    if (!toPipe && file.namesFiles()) {
        files.namingFolders.push_back(file.folder());
        own.folder = file.folder();
    }
    const SandboxReport sandbox = enterSandbox(ProcessPolicy::kWriter, files, own);
    if (options.verbose) {
        for (const std::string& problem : sandbox.problems()) {
            fprintf(stderr, "quendra: rcv: %s\n", problem.c_str());
        }
    }

    // The parser's refusal is the input's: a read that gave up at the deadline is work not
    // done, anything else is of the kind the parser found: a damaged input, or one that holds
    // nothing rcv takes. A file cut at a record's end is written with the frames it has, then
    // said. A parser that sent what cannot be taken, or ended without saying how, did not do
    // its work.
    rcv::FrameReceiver receiver(framesIn, *ring, creditsOut);
    std::optional<std::string> cut;
    auto ended = [&](const rcv::FrameReceiver::Ending& ending) {
        if (ending.end == rcv::StreamEnd::kDone) return;
        if (ending.end == rcv::StreamEnd::kCut) {
            cut = ending.reason;
            return;
        }
        const FailureKind kind = ending.end == rcv::StreamEnd::kTimedOut   ? FailureKind::kNotDone
                                 : ending.end == rcv::StreamEnd::kNotTaken ? FailureKind::kNotTaken
                                                                           : FailureKind::kBadInput;
        throw Failure(kind, "rcv: " + ending.what + " " + input + ": " + ending.reason);
    };
    auto broken = [&](const std::string& reason) {
        kill(parser.pid, SIGKILL);
        const int status = waitForParser(parser.pid);
        const std::string how = status > 128 ? format(" (the parser ended by signal %d, %s)",
                                                      status - 128, strsignal(status - 128))
                                             : "";
        throw Failure(kFailed, "rcv: cannot convert " + input + ": " + reason + how);
    };
    rcv::FrameReceiver::Ending ending;
    Result<rcv::TrackHeader> header = receiver.readHeader(&ending);
    if (!header) {
        ended(ending);
        broken(header.reason());
    }
    Progress progress(!options.quiet, sink, source);
    rcv::RcvWriter writer(sink, options.libraryHeader);
    writer.begin();
    Result<rcv::FrameReceiver::Ending> copied =
            receiver.copyFrames(writer, [&progress](uint32_t frames) { progress.update(frames); });
    if (!copied) broken(copied.reason());
    ended(*copied);
    writer.finish(header->structC, header->width, header->height);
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
            "Status 0 when the file is written; 1 when it cannot be, when the input takes\n"
            "longer than --timeout, or when an RCV input ends short of its NUMFRAMES (written\n"
            "with the frames it has); 2 for a wrong command line; 3 for an input that is\n"
            "missing, damaged or cut short; 4 for one with no WMV3 track, or WVC1.");
    command->callback([options] { runRcv(*options); });
}

}  // namespace quendra_tool
