// quendra: asks libquendra the questions a container parser asks, from a shell. Every answer
// comes from the library; the tool only reads the command line and prints.

#include <android-base/properties.h>
#include <cutils/properties.h>
#include <errno.h>
#include <quendra.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Parse.h"

namespace quendra_tool {
namespace {

constexpr char kDisableDivxProperty[] = "velmm.player.disabledivx";
constexpr char kMarkerLibrary[] = "/system/lib/libvelkit.so";

constexpr char kUsage[] =
        "usage: quendra [COMMAND [ARGS...]]\n"
        "\n"
        "Asks libquendra " QUENDRA_VERSION
        " what a container parser would ask it. With no command, runs a\n"
        "sample of all three commands.\n"
        "\n"
        "commands:\n"
        "  mime ID...        the MIME type FourCC2MIME gives each codec identifier\n"
        "  divx ID...        whether isDivXSupported allows DivX for each identifier\n"
        "  vc1 --struct-c HEX --width W --height H\n"
        "                    the VC-1 record and 36-byte sequence-layer header\n"
        "\n"
        "  --help            this text; COMMAND --help for a command's own\n"
        "  --version         the library version\n"
        "\n"
        "An identifier ID is a four-character code of exactly four bytes (quote one with a\n"
        "blank: \"APE \"), a decimal number (85) or a 0x hex number (0x55), up to 32 bits.\n"
        "Four digits read as a decimal number; give such a code in hex.\n"
        "Bad input prints one line on stderr and exits with status 2.\n";

constexpr char kMimeUsage[] =
        "usage: quendra mime ID...\n"
        "\n"
        "For each identifier prints: the identifier as given, its packed value in hex, its\n"
        "four-character form where all four bytes are printable, and the MIME text that\n"
        "FourCC2MIME returns. An identifier the library does not know gets its unknown type,\n"
        "and the library logs an error line (on stderr on a host).\n";

constexpr char kDivxUsage[] =
        "usage: quendra divx ID... [--property VALUE] [--root DIR]\n"
        "\n"
        "For each identifier prints isDivXSupported's answer and the inputs that decide it for a\n"
        "DivX code: the value of the property velmm.player.disabledivx as read, and whether the\n"
        "marker library /system/lib/libvelkit.so exists.\n"
        "\n"
        "  --property VALUE  set the property first (an empty value counts as unset)\n"
        "  --root DIR        look for the marker under DIR, as QUENDRA_HOST_ROOT does\n";

constexpr char kVc1Usage[] =
        "usage: quendra vc1 --struct-c HEX --width W --height H [--num-frames N] [--output FILE]\n"
        "\n"
        "Unpacks STRUCT_C with dec_slm, then writes the header with enc_slm_bs. Prints the\n"
        "record's fields one per line and the 36 header bytes in hex.\n"
        "\n"
        "  --struct-c HEX    STRUCT_C as eight hex digits, byte 0 first (4FF91A11)\n"
        "  --width W         frame width, HORIZ_SIZE\n"
        "  --height H        frame height, VERT_SIZE\n"
        "  --num-frames N    NUMFRAMES in place of dec_slm's 0xFFFFFF (the header keeps 24 bits)\n"
        "  --output FILE     write the 36 bytes, the sequence header of an RCV file, to FILE;\n"
        "                    the file is written whole or not at all\n";

// Bad input: one line for stderr, and status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A command's words: its options (--name VALUE or --name=VALUE) and its other arguments. "--"
// ends the options, so a code that starts with dashes can still be given.
struct CommandLine {
    std::map<std::string, std::string> options;
    std::vector<std::string> arguments;
    bool help = false;
};

CommandLine split(const std::string& command, const std::vector<std::string>& words,
                  const std::set<std::string>& valueOptions) {
    CommandLine line;
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word.rfind("--", 0) != 0 || word == "--") {
            if (word == "--" && !optionsEnded) {
                optionsEnded = true;
            } else {
                line.arguments.push_back(word);
            }
            continue;
        }
        if (word == "--help") {
            line.help = true;
            continue;
        }
        size_t equals = word.find('=');
        std::string name = word.substr(0, equals);
        if (!valueOptions.count(name)) {
            std::string known;
            for (const std::string& option : valueOptions) known += option + ", ";
            throw UsageError(command + ": unknown option " + quoted(name) + " (expected " + known +
                             "or --help)");
        }
        if (equals != std::string::npos) {
            line.options[name] = word.substr(equals + 1);
        } else if (i + 1 < words.size()) {
            line.options[name] = words[++i];
        } else {
            throw UsageError(command + ": " + name + " needs a value (expected " + name +
                             " VALUE)");
        }
    }
    return line;
}

template <typename T>
T take(const std::string& command, const std::string& what, Parsed<T> parsed) {
    if (!parsed.value) throw UsageError(command + ": " + what + parsed.error);
    return *parsed.value;
}

std::vector<uint32_t> identifiers(const std::string& command, const CommandLine& line) {
    if (line.arguments.empty()) {
        throw UsageError(command + ": no identifier given (expected at least one ID)");
    }
    std::vector<uint32_t> ids;
    for (const std::string& text : line.arguments) {
        ids.push_back(take(command, "", parseIdentifier(text)));
    }
    return ids;
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    return buf;
}

// The identifier as given (quoted where a blank or an odd byte would hide in a column), its
// packed value, and its four-character form where all four bytes are printable.
// Prints as the work goes, so that a line the library logs on stderr stands next to the answer
// it belongs to. Commands check all their input before the first line.
void emit(const std::string& text) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
}

std::string identifierColumns(const std::string& given, uint32_t value) {
    bool plain = !given.empty() && given.find_first_of(" \t\"\\") == std::string::npos &&
                 quoted(given) == "\"" + given + "\"";
    std::optional<std::string> code = fourCCText(value);
    return format("%-12s 0x%08X  %-6s", plain ? given.c_str() : quoted(given).c_str(), value,
                  code ? quoted(*code).c_str() : "-");
}

void mime(const std::vector<std::string>& words) {
    CommandLine line = split("mime", words, {});
    if (line.help) return emit(kMimeUsage);
    std::vector<uint32_t> ids = identifiers("mime", line);
    for (size_t i = 0; i < ids.size(); ++i) {
        emit(identifierColumns(line.arguments[i], ids[i]) + "  " + android::FourCC2MIME(ids[i]) +
             "\n");
    }
}

// Where a host build of the library looks for the marker library.
std::string markerPath() {
    const char* root = getenv("QUENDRA_HOST_ROOT");
    return (root != nullptr && root[0] != '\0') ? std::string(root) + kMarkerLibrary
                                                : kMarkerLibrary;
}

void divx(const std::vector<std::string>& words) {
    CommandLine line = split("divx", words, {"--property", "--root"});
    if (line.help) return emit(kDivxUsage);
    std::vector<uint32_t> ids = identifiers("divx", line);

    if (line.options.count("--property") &&
        !android::base::SetProperty(kDisableDivxProperty, line.options["--property"])) {
        throw UsageError("divx: --property " + quoted(line.options["--property"]) +
                         " could not be set");
    }
    if (line.options.count("--root")) {
        setenv("QUENDRA_HOST_ROOT", line.options["--root"].c_str(), 1);
    }

    for (size_t i = 0; i < ids.size(); ++i) {
        bool supported = android::isDivXSupported(ids[i]);
        // The inputs as they stand at the time of the call: the library reads them each time.
        char value[PROPERTY_VALUE_MAX];
        property_get(kDisableDivxProperty, value, "NotSet");
        std::string marker = markerPath();
        bool present = access(marker.c_str(), F_OK) == 0;
        emit(identifierColumns(line.arguments[i], ids[i]) + "  " +
             (supported ? "supported    " : "not supported") + "  property " + quoted(value) +
             ", marker " + (present ? "present" : "absent") + " at " + marker + "\n");
    }
}

struct Field {
    const char* name;
    int32_t android::VC1_SL_META::*member;
};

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

// Writes |bytes| to |path| whole or not at all: into a temporary file beside it, then renamed
// over it. On failure nothing is left behind, and the reason is returned.
std::string writeWhole(const std::string& path, const unsigned char* bytes, size_t size) {
    std::string temporary = path + ".XXXXXX";
    int fd = mkstemp(&temporary[0]);
    if (fd < 0) return strerror(errno);
    // mkstemp makes the file private; give it the mode a plain create would.
    mode_t mask = umask(0);
    umask(mask);
    errno = 0;
    int error = 0;
    if (fchmod(fd, 0666 & ~mask) != 0 || write(fd, bytes, size) != static_cast<ssize_t>(size) ||
        fsync(fd) != 0) {
        error = errno ? errno : EIO;
    }
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error == 0) return {};
    unlink(temporary.c_str());
    return strerror(error);
}

void vc1(const std::vector<std::string>& words) {
    CommandLine line =
            split("vc1", words, {"--struct-c", "--width", "--height", "--num-frames", "--output"});
    if (line.help) return emit(kVc1Usage);
    if (!line.arguments.empty()) {
        throw UsageError("vc1: unexpected argument " + quoted(line.arguments[0]) +
                         " (expected options only; see quendra vc1 --help)");
    }
    for (const char* required : {"--struct-c", "--width", "--height"}) {
        if (!line.options.count(required)) {
            throw UsageError(std::string("vc1: ") + required + " is required (expected " +
                             required + " VALUE; see quendra vc1 --help)");
        }
    }
    uint32_t structC = take("vc1", "--struct-c ", parseStructC(line.options["--struct-c"]));
    int width = static_cast<int>(
            take("vc1", "--width ", parseDecimal(line.options["--width"], INT32_MAX)));
    int height = static_cast<int>(
            take("vc1", "--height ", parseDecimal(line.options["--height"], INT32_MAX)));
    std::optional<uint32_t> numFrames;
    if (line.options.count("--num-frames")) {
        numFrames = take("vc1", "--num-frames ", parseNumber(line.options["--num-frames"]));
    }

    unsigned char data[4] = {
            static_cast<unsigned char>(structC >> 24), static_cast<unsigned char>(structC >> 16),
            static_cast<unsigned char>(structC >> 8), static_cast<unsigned char>(structC)};
    android::VC1_SL_META meta = {};
    android::dec_slm(&meta, data, width, height);
    if (numFrames) meta.num_frames = static_cast<int32_t>(*numFrames);
    unsigned char header[36];
    int length = android::enc_slm_bs(header, &meta);

    // The file first: if it cannot be written, nothing has been printed either.
    if (line.options.count("--output")) {
        const std::string& path = line.options["--output"];
        std::string error = writeWhole(path, header, sizeof(header));
        if (!error.empty()) {
            throw UsageError("vc1: cannot write --output " + quoted(path) + ": " + error +
                             " (expected a writable file path)");
        }
    }

    std::string out;
    for (const Field& field : kFields) {
        out += format("%-16s %u\n", field.name, static_cast<uint32_t>(meta.*field.member));
    }
    out += "header          ";
    for (int i = 0; i < length; ++i) out += format(" %02X", header[i]);
    emit(out + "\n");
}

void sample() {
    const std::vector<std::vector<std::string>> runs = {
            {"mime", "WMV3", "avc1", "0x55", "APE ", "157519", "0x674F"},
            {"divx", "DIVX", "XVID"},
            {"vc1", "--struct-c", "4FF91A11", "--width", "640", "--height", "480"},
    };
    for (size_t r = 0; r < runs.size(); ++r) {
        const std::vector<std::string>& run = runs[r];
        std::string shown = r == 0 ? "$ quendra" : "\n$ quendra";
        for (const std::string& word : run) {
            shown += " " + (word.find(' ') != std::string::npos ? quoted(word) : word);
        }
        emit(shown + "\n");
        std::vector<std::string> args(run.begin() + 1, run.end());
        if (run[0] == "mime") mime(args);
        if (run[0] == "divx") divx(args);
        if (run[0] == "vc1") vc1(args);
    }
}

void dispatch(const std::vector<std::string>& args) {
    if (args.empty()) return sample();
    const std::string& command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") return emit(kUsage);
    if (command == "--version") return emit(std::string("quendra ") + QUENDRA_VERSION + "\n");
    if (command == "mime") return mime(rest);
    if (command == "divx") return divx(rest);
    if (command == "vc1") return vc1(rest);
    throw UsageError("unknown command " + quoted(command) +
                     " (expected mime, divx or vc1; see quendra --help)");
}

}  // namespace
}  // namespace quendra_tool

int main(int argc, char** argv) {
    try {
        quendra_tool::dispatch(std::vector<std::string>(argv + 1, argv + argc));
        return ferror(stdout) ? 1 : 0;
    } catch (const quendra_tool::UsageError& e) {
        fprintf(stderr, "quendra: %s\n", e.what());
        return 2;
    }
}
