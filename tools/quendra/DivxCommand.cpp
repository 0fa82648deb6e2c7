/*
 * Answers, for each identifier given, whether isDivXSupported allows it, next to the device state
 * behind the answer. Registration binds the options to a shared struct; when CLI11 runs the
 * callback, runDivx parses the identifiers, applies the property and root, and only then asks the
 * library. The order matters because both the library and the printed inputs depend on that state.
 */
#include <android-base/properties.h>
#include <cutils/properties.h>
#include <quendra.h>
#include <stdlib.h>

#include <memory>

#include "CommandLine.h"
#include "Commands.h"
#include "DivxInputs.h"
#include "Listing.h"
#include "StandardOutput.h"

namespace quendra_tool {
namespace {

// An empty string here may mean "not given" or "given as empty", so runDivx is told separately
// which options were present.
struct DivxOptions {
    std::vector<std::string> ids;
    std::string property;
    std::string root;
};

void runDivx(const DivxOptions& options, bool setProperty, bool setRoot) {
    // Parsed before anything is set, so a bad identifier leaves the property and the environment
    // untouched.
    const std::vector<uint32_t> values = parseIdentifiers("divx", options.ids);
    if (setProperty) {
        // A device's property service takes no longer value; the host store would cut it.
        if (options.property.size() > PROPERTY_VALUE_MAX - 1) {
            // PROPERTY_VALUE_MAX counts the terminating NUL, hence one byte less for the text.
            throw UsageError("divx: --property value of " +
                             std::to_string(options.property.size()) +
                             " bytes is too long (expected at most " +
                             std::to_string(PROPERTY_VALUE_MAX - 1) + " bytes)");
        }
        if (!android::base::SetProperty(kDisableDivxProperty, options.property)) {
            throw UsageError("divx: --property " + quotedText(options.property) +
                             " could not be set (expected a value the property store takes)");
        }
    }
    // The final 1 replaces a value inherited from the caller's environment. The change lasts for
    // the rest of this process.
    if (setRoot) setenv("QUENDRA_HOST_ROOT", options.root.c_str(), 1);

    for (size_t i = 0; i < values.size(); ++i) {
        bool supported = android::isDivXSupported(values[i]);
        // The inputs as they stand at the time of the call: the library reads them each time.
        emit(identifierColumns(options.ids[i], values[i]) + "  " +
             (supported ? "supported    " : "not supported") + "  " + readDivxInputs().describe() +
             "\n");
    }
}

}  // namespace

void addDivxCommand(CLI::App& app) {
    // Parsing happens after this function has returned, so a local struct would leave the bound
    // pointers dangling.
    auto options = std::make_shared<DivxOptions>();
    CLI::App* command = app.add_subcommand(
            "divx", "Whether isDivXSupported allows DivX for each codec identifier");
    command->add_option("ID", options->ids, "codec identifiers: DIVX, dx50, 0x58564944");
    CLI::Option* property =
            addTextOption(command, "--property", &options->property,
                          "set velmm.player.disabledivx first (an empty value counts as unset)");
    CLI::Option* root = addTextOption(command, "--root", &options->root,
                                      "look for the marker under DIR, as QUENDRA_HOST_ROOT does");
    root->type_name("DIR");
    command->footer(
            "Prints, for each identifier, isDivXSupported's answer and the inputs that decide it\n"
            "for a DivX code: the property as the library reads it, and whether the marker\n"
            "library /system/lib/libvelkit.so opens for reading.");
    // count() tells an option given with an empty value from one left out, which the strings
    // cannot.
    command->callback([options, property, root] {
        runDivx(*options, property->count() > 0, root->count() > 0);
    });
}

}  // namespace quendra_tool
