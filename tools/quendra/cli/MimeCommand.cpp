// SPDX-License-Identifier: Apache-2.0
// quendra mime: the MIME type FourCC2MIME gives each codec identifier.

#include <quendra.h>

#include <memory>

#include "CommandLine.h"
#include "Commands.h"
#include "Identifier.h"
#include "StandardOutput.h"

namespace quendra_tool {
namespace {

// Converts the typed identifiers to packed values, asks FourCC2MIME about each in turn, and prints
// one line apiece in the order given.
struct MimeOptions {
    std::vector<std::string> ids;
};

void runMime(const MimeOptions& options) {
    // The whole list is converted before the first line is printed. The loop pairs values[i] with
    // ids[i], so both must keep the same order and length.
    const std::vector<uint32_t> values = parseIdentifiers("mime", options.ids);
    for (size_t i = 0; i < values.size(); ++i) {
        emit(identifierColumns(options.ids[i], values[i]) + "  " + android::FourCC2MIME(values[i]) +
             "\n");
    }
}

}  // namespace

void addMimeCommand(CLI::App& app) {
    auto options = std::make_shared<MimeOptions>();
    CLI::App* command = app.add_subcommand(kMimeCommand.name, kMimeCommand.description);
    command->add_option("ID", options->ids, "codec identifiers: WMV3, \"APE \", 85, 0x55")
            ->required();
    command->footer(
            "Prints, for each identifier: the identifier as given, its packed value in hex, its\n"
            "four-character form where all four bytes are printable, and the MIME text that\n"
            "FourCC2MIME returns. An identifier the library does not know gets its unknown type,\n"
            "and the library logs an error line (on stderr on a host).");
    // The shared_ptr is captured by value: parsing fills ids and runs this callback after
    // addMimeCommand has returned, when a captured reference would dangle.
    command->callback([options] { runMime(*options); });
}

}  // namespace quendra_tool
