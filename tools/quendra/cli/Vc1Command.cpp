// SPDX-License-Identifier: Apache-2.0
// quendra vc1: the record and the 36-byte sequence-layer header that the library makes of
// STRUCT_C and a frame size, typed or read from an RCV file, whose own header it is held against.

#include <quendra.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>

#include "CommandLine.h"
#include "Commands.h"
#include "Deadline.h"
#include "Failure.h"
#include "InputFile.h"
#include "Numbers.h"
#include "OutputFile.h"
#include "RcvFormat.h"
#include "RcvReader.h"
#include "StandardOutput.h"
#include "Text.h"

namespace quendra_tool {
namespace {

struct Vc1Options {
    std::optional<rcv::StructC> structC;
    std::optional<uint32_t> width;
    std::optional<uint32_t> height;
    std::optional<uint32_t> numFrames;
    std::optional<std::string> from;
    std::optional<std::string> output;
    bool sync = false;
    bool quiet = false;    // the status alone says the verdict
    uint64_t timeout = 0;  // milliseconds to read --from in; 0: no limit
};

// Pairs a printed name with a pointer to the record's member, so that listing can walk the record
// in a loop.
struct Field {
    const char* name;
    int32_t android::VC1_SL_META::*member;
};

// The order here is the order of the printed lines, and a member without an entry is not printed.
// Nothing but this table ties a name to its member, so both halves of an entry must change
// together.
const Field kFields[] = {
        {"num_frames", &android::VC1_SL_META::num_frames},
        {"vert_size", &android::VC1_SL_META::vert_size},
        {"horiz_size", &android::VC1_SL_META::horiz_size},
        {"profile", &android::VC1_SL_META::profile},
        {"frmrtq_postproc", &android::VC1_SL_META::frmrtq_postproc},
        {"bitrtq_postproc", &android::VC1_SL_META::bitrtq_postproc},
        {"loopfilter", &android::VC1_SL_META::loopfilter},
        {"reserved3", &android::VC1_SL_META::reserved3},
        {"multires", &android::VC1_SL_META::multires},
        {"reserved4", &android::VC1_SL_META::reserved4},
        {"fastuvmc", &android::VC1_SL_META::fastuvmc},
        {"extended_mv", &android::VC1_SL_META::extended_mv},
        {"dquant", &android::VC1_SL_META::dquant},
        {"vstransform", &android::VC1_SL_META::vstransform},
        {"reserved5", &android::VC1_SL_META::reserved5},
        {"overlap", &android::VC1_SL_META::overlap},
        {"syncmarker", &android::VC1_SL_META::syncmarker},
        {"rangered", &android::VC1_SL_META::rangered},
        {"maxbframes", &android::VC1_SL_META::maxbframes},
        {"quantizer", &android::VC1_SL_META::quantizer},
        {"finterpflag", &android::VC1_SL_META::finterpflag},
        {"reserved6", &android::VC1_SL_META::reserved6},
};

// The record keeps its sizes in int32_t members, so the limit is INT32_MAX although the result is
// unsigned.
Result<uint32_t> parseSize(const std::string& text) {
    return parseDecimal(text, INT32_MAX, "a size");
}

// NUMFRAMES has 24 bits: a larger count would be written as another one.
Result<uint32_t> parseNumFrames(const std::string& text) {
    Result<uint32_t> parsed = parseNumber(text);
    // Text that is no number keeps parseNumber's own failure, which is returned as it is. Of the
    // numbers, 16777215 still passes and 16777216 is refused.
    if (parsed && *parsed > rcv::kMaxFrames) {
        return Result<uint32_t>::failure(quotedText(text) +
                                         " does not fit NUMFRAMES (expected at most 16777215, "
                                         "0xFFFFFF)");
    }
    return parsed;
}

std::string listing(const rcv::LibraryHeader& header) {
    std::string out;
    for (const Field& field : kFields) {
        // Names are padded to 16 columns, and so is the word "header" below, which lines the hex
        // bytes up with the values. The cast matches %u: a member holding -1 would print as
        // 4294967295.
        out += format("%-16s %u\n", field.name, static_cast<uint32_t>(header.record.*field.member));
    }
    out += "header          ";
    for (uint8_t byte : header.bytes) out += format(" %02X", byte);
    return out + "\n";
}

// Without --output this does nothing, so both callers can call it unconditionally. The input is
// the stat of the --from file, or null when the values were typed. Failures are thrown, and the
// kind tells the stage: a terminal as the target is a usage error, a failed open is bad input, a
// failed commit is kFailed.
void writeOutput(const Vc1Options& options, const rcv::HeaderBytes& header,
                 const struct stat* input) {
    if (!options.output) return;
    OutputRules rules;
    rules.sync = options.sync;
    rules.input = input;
    OutputFile file;
    // "-" is standard output, which then carries the 36 bytes alone.
    const bool standard = *options.output == "-";
    const std::string name = standard ? "standard output" : quotedName(*options.output);
    // Asked before anything is opened, so a refused terminal gets no bytes at all. A named file
    // skips the question.
    if (std::optional<std::string> refused = standard ? binaryOutputRefused() : std::nullopt) {
        throw Failure(FailureKind::kUsage, "vc1: cannot write standard output: " + *refused);
    }
    // Standard output is opened by path, so it takes the same open, write and commit steps as a
    // named file.
    if (Result<void> opened = file.open(standard ? "/dev/stdout" : *options.output, rules);
        !opened) {
        throw Failure(kBadInput, "vc1: cannot write --output " + name + ": " + opened.reason());
    }
    file.write(header.data(), header.size());
    // The write above reports nothing here; commit's result is what decides whether the output was
    // made.
    if (Result<void> committed = file.commit(); !committed) {
        throw Failure(kFailed, "vc1: writing --output " + name + " failed: " + committed.reason());
    }
}

// The frame records after the header, counted as the file has them.
struct FrameRecords {
    uint64_t count = 0;      // whole records
    bool truncated = false;  // the last one runs past the end
};

// The comparison's lines, and whether the file is as the library and rcv would write it.
bool compare(const rcv::StoredHeader& file, const rcv::LibraryHeader& library,
             const FrameRecords& records, std::string* out) {
    bool same = true;
    // An empty list is the only case that prints the matching line; otherwise each difference gets
    // its own line and makes the result false.
    const std::vector<rcv::FieldDifference> differences =
            rcv::compareWithLibrary(file, library.bytes);
    if (differences.empty()) *out += "the file's header is the library's\n";
    for (const rcv::FieldDifference& d : differences) {
        *out += d.field + " differs: the file has " + d.file + ", the library writes " + d.library +
                "\n";
        same = false;
    }
    const std::string count =
            std::to_string(records.count) + " frame record" + (records.count == 1 ? "" : "s");
    // Truncation is tested first, so a cut file is reported as such whatever its NUMFRAMES says.
    // With 4 whole records and a fifth cut short, where NUMFRAMES is 10, the line reads "inside
    // frame record 5 (4 frame records whole; NUMFRAMES says 10)". Of the other cases, the open
    // count and an equal count leave the result alone, and only a differing count makes it false.
    if (records.truncated) {
        *out += "the file is truncated: it ends inside frame record " +
                std::to_string(records.count + 1) + " (" + count +
                format(" whole; NUMFRAMES says %u)\n", file.numFrames);
        same = false;
    } else if (file.numFrames == rcv::kNumFramesUnknown) {
        *out += "NUMFRAMES is 0xFFFFFF, the count left open; the file holds " + count + "\n";
    } else if (records.count == file.numFrames) {
        *out += count + ", as NUMFRAMES says\n";
    } else {
        *out += count + format(", but NUMFRAMES says %u\n", file.numFrames);
        same = false;
    }
    return same;
}

void runFrom(const Vc1Options& options) {
    const std::string name = quotedName(*options.from);
    InputFile input;
    if (Result<void> opened = input.open(*options.from); !opened) {
        throw Failure(FailureKind::kBadInput,
                      "vc1: cannot read --from " + name + ": " + opened.reason());
    }
    // The time the file may take starts once it is open: a FIFO whose writer writes nothing
    // gives up there.
    input.setDeadline(Deadline::fromTimeout(options.timeout));
    // Read, never mapped: a file cut short while it is read is found truncated, not a fault.
    rcv::RcvReader reader(input);
    auto gaveUp = [&](const std::string& reason) {
        throw Failure(kFailed, "vc1: cannot read --from " + name + ": " + reason);
    };
    Result<rcv::StoredHeader> file = reader.readHeader();
    if (!file && input.timedOut()) gaveUp(file.reason());
    if (!file) throw Failure(file.kind(), "vc1: --from " + name + ": " + file.reason());
    const rcv::LibraryHeader library =
            rcv::libraryHeader(file->structC, file->width, file->height, file->numFrames);
    FrameRecords records;
    rcv::FrameRecord record;
    while (true) {
        Result<bool> next = reader.next(&record, nullptr);
        if (!next && input.timedOut()) gaveUp(next.reason());
        if (!next && !reader.truncated()) {
            throw Failure(kFailed, "vc1: reading --from " + name + " failed: " + next.reason());
        }
        if (!next || !*next) break;
    }
    records.count = reader.records();
    records.truncated = reader.truncated();

    writeOutput(options, library.bytes, &input.status());
    std::string out = listing(library);
    const bool same = compare(*file, library, records, &out);
    if (options.output != "-" && !options.quiet) emit(out);
    // As cmp: 1 when the file is not what the library would write; the lines above say where
    // (under --quiet, as cmp -s, the status alone).
    if (!same) throw Failure(kFailed, "");
}

void runVc1(const Vc1Options& options) {
    if (options.from) return runFrom(options);
    // Required unless --from gives them: said as CLI11 says any missing option.
    for (const auto& [given, name] :
         {std::pair<bool, const char*>{options.structC.has_value(), "--struct-c"},
          {options.width.has_value(), "--width"},
          {options.height.has_value(), "--height"}}) {
        if (!given) throw CLI::RequiredError(name);
    }
    const rcv::LibraryHeader header = rcv::libraryHeader(*options.structC, *options.width,
                                                         *options.height, options.numFrames);
    // The file first: if it cannot be written, nothing has been printed either.
    writeOutput(options, header.bytes, nullptr);
    if (options.output != "-" && !options.quiet) emit(listing(header));
}

}  // namespace

void addVc1Command(CLI::App& app) {
    auto options = std::make_shared<Vc1Options>();
    CLI::App* command = app.add_subcommand(kVc1Command.name, kVc1Command.description);
    CLI::Option* structC =
            addParsedOption(command, "--struct-c", &options->structC, rcv::parseStructC,
                            "STRUCT_C as eight hex digits, byte 0 first (4FF91A11)")
                    ->type_name("HEX");
    CLI::Option* width = addParsedOption(command, "--width", &options->width, parseSize,
                                         "frame width, HORIZ_SIZE")
                                 ->type_name("W");
    CLI::Option* height = addParsedOption(command, "--height", &options->height, parseSize,
                                          "frame height, VERT_SIZE")
                                  ->type_name("H");
    CLI::Option* numFrames =
            addParsedOption(command, "--num-frames", &options->numFrames, parseNumFrames,
                            "NUMFRAMES in place of dec_slm's 0xFFFFFF, up to 24 bits")
                    ->type_name("N");
    CLI::Option* from =
            addTextOption(command, "--from", &options->from,
                          "read STRUCT_C, the size and NUMFRAMES from an RCV file's header, and "
                          "hold the header against the library's")
                    ->type_name("FILE")
                    ->excludes(structC)
                    ->excludes(width)
                    ->excludes(height)
                    ->excludes(numFrames);
    addTimeoutOption(command, &options->timeout,
                     "the longest reading FILE may take, in seconds, a fraction if wanted "
                     "(default 0: no limit)")
            ->needs(from);
    addTextOption(command, "-o,--output", &options->output,
                  "write the 36 bytes, the sequence header of an RCV file, to FILE (-: standard "
                  "output)")
            ->type_name("FILE");
    command->add_flag("--sync", options->sync,
                      "with --output: the file and its folder are on disk before the tool ends");
    command->add_flag("-q,--quiet", options->quiet,
                      "print nothing: with --from, the status alone says whether the file is as "
                      "the library writes it, as cmp -s does");
    command->footer(
            "Unpacks STRUCT_C with dec_slm, then writes the header with enc_slm_bs, and prints\n"
            "the record's fields one per line and the 36 header bytes in hex. --from FILE takes\n"
            "the values from an RCV file, then says field by field where the file's header is\n"
            "not the library's (a FRAMERATE of 0xFFFFFFFF, as rcv writes it, counts as the\n"
            "library's 0), and whether its frame records agree with NUMFRAMES; --quiet leaves\n"
            "the verdict to the status.\n"
            "\n"
            "--output FILE is made whole before it takes the place of a file of that name; \"-\"\n"
            "is standard output, which then carries the 36 bytes alone. Status 0; with --from,\n"
            "1 when the file is not as the library writes it or took longer than --timeout; 2\n"
            "for a wrong command line; 3 when FILE is missing or not an RCV file.");
    command->callback([options] { runVc1(*options); });
}

}  // namespace quendra_tool
