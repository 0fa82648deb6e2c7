/*
 * Adds the vc1 subcommand, which turns STRUCT_C and a frame size into the library's record and
 * header and prints both. addVc1Command() binds the options to a Vc1Options, and once they are
 * parsed the callback passes it to runVc1(). There dec_slm fills the record, --num-frames may
 * replace its count, and enc_slm_bs packs the header, which goes to the file, if one is named,
 * before anything is printed.
 */
#include <quendra.h>
#include <stdint.h>

#include <memory>

#include "CommandLine.h"
#include "Commands.h"
#include "Listing.h"
#include "OutputFile.h"
#include "StandardOutput.h"

namespace quendra_tool {
namespace {

struct Vc1Options {
    // Byte 0 sits in the top bits: 4FF91A11 is held as 0x4FF91A11.
    uint32_t structC = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t numFrames = 0;
    // Tells a typed --num-frames 0 from an option left out, which the number alone cannot.
    bool haveNumFrames = false;
    // Empty means that no file is written.
    std::string output;
};

struct Field {
    const char* name;
    // A pointer to member, so that one loop can print fields of any record; it fits int32_t
    // members only.
    int32_t android::VC1_SL_META::*member;
};

// The order here is the order of the printed lines, and a member without an entry is not printed.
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

// The limit is INT32_MAX because runVc1() casts both sizes to int for dec_slm.
Parsed<uint32_t> parseSize(const std::string& text) {
    return parseDecimal(text, INT32_MAX);
}

// NUMFRAMES has 24 bits: a larger count would be written as another one.
Parsed<uint32_t> parseNumFrames(const std::string& text) {
    // A text that is no number keeps parseNumber()'s own reason. 16777215 passes; 16777216 is
    // 0x1000000, whose low 24 bits are all 0, and is refused.
    Parsed<uint32_t> parsed = parseNumber(text);
    if (parsed.value && *parsed.value > 0xFFFFFF) {
        return Parsed<uint32_t>::fail(quotedText(text) +
                                      " does not fit NUMFRAMES (expected at most 16777215, "
                                      "0xFFFFFF)");
    }
    return parsed;
}

void runVc1(const Vc1Options& options) {
    // Taken apart by shifts, so the order does not hang on the host's: 0x4FF91A11 gives 4F F9 1A
    // 11, where copying the integer's memory on a little-endian machine would give it reversed.
    unsigned char data[4] = {static_cast<unsigned char>(options.structC >> 24),
                             static_cast<unsigned char>(options.structC >> 16),
                             static_cast<unsigned char>(options.structC >> 8),
                             static_cast<unsigned char>(options.structC)};
    android::VC1_SL_META meta = {};
    android::dec_slm(&meta, data, static_cast<int>(options.width),
                     static_cast<int>(options.height));
    // Has to stand between the two calls: dec_slm sets num_frames itself and would overwrite an
    // earlier value, and enc_slm_bs reads the record next.
    if (options.haveNumFrames) meta.num_frames = static_cast<int32_t>(options.numFrames);
    unsigned char header[36];
    int length = android::enc_slm_bs(header, &meta);

    // The file first: if it cannot be written, nothing has been printed either.
    if (!options.output.empty()) {
        OutputFile file;
        // An empty string means success. A file that cannot be opened is a UsageError, as the name
        // given is at fault; trouble after that is a Failure with status 1.
        std::string error = file.open(options.output);
        if (!error.empty()) {
            throw UsageError("vc1: cannot write --output " + quotedText(options.output) + ": " +
                             error);
        }
        file.write(header, sizeof(header));
        // A failed write() is not looked at above; its error is expected here, so the result must
        // be checked before printing.
        error = file.commit();
        if (!error.empty()) {
            throw Failure(
                    1, "vc1: writing --output " + quotedText(options.output) + " failed: " + error);
        }
    }

    std::string out;
    for (const Field& field : kFields) {
        out += format("%-16s %u\n", field.name, static_cast<uint32_t>(meta.*field.member));
    }
    // Sixteen characters wide like the padded names above, and each byte brings its own leading
    // blank, so the hex starts in the column of the values.
    out += "header          ";
    for (int i = 0; i < length; ++i) out += format(" %02X", header[i]);
    emit(out + "\n");
}

}  // namespace

void addVc1Command(CLI::App& app) {
    // Shared because the callback runs after this function has returned. The options below hold
    // plain addresses into it, and the callback's copy of the pointer keeps them valid.
    auto options = std::make_shared<Vc1Options>();
    CLI::App* command = app.add_subcommand(
            "vc1", "The VC-1 record and 36-byte sequence-layer header for STRUCT_C and a size");
    addParsedOption(command, "--struct-c", &options->structC, parseStructC,
                    "STRUCT_C as eight hex digits, byte 0 first (4FF91A11)")
            ->required()
            ->type_name("HEX");
    addParsedOption(command, "--width", &options->width, parseSize, "frame width, HORIZ_SIZE")
            ->required()
            ->type_name("W");
    addParsedOption(command, "--height", &options->height, parseSize, "frame height, VERT_SIZE")
            ->required()
            ->type_name("H");
    CLI::Option* numFrames =
            addParsedOption(command, "--num-frames", &options->numFrames, parseNumFrames,
                            "NUMFRAMES in place of dec_slm's 0xFFFFFF, up to 24 bits")
                    ->type_name("N");
    addTextOption(command, "--output", &options->output,
                  "write the 36 bytes, the sequence header of an RCV file, to FILE")
            ->type_name("FILE");
    command->footer(
            "Unpacks STRUCT_C with dec_slm, then writes the header with enc_slm_bs, and prints\n"
            "the record's fields one per line and the 36 header bytes in hex. --output writes a\n"
            "regular file whole or not at all and keeps the mode of a file it replaces; a device\n"
            "or FIFO (/dev/stdout) is written in place, and a symlink is followed.");
    command->callback([options, numFrames] {
        // Read inside the callback, since the count is known only after parsing.
        options->haveNumFrames = numFrames->count() > 0;
        runVc1(*options);
    });
}

}  // namespace quendra_tool
