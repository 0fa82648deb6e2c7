// SPDX-License-Identifier: Apache-2.0
// quendra divx: isDivXSupported's answer for each codec identifier, beside the device state that
// decides it.

#include <quendra.h>
#include <quendra_internal/DivX.h>

#include <memory>

#include "CommandLine.h"
#include "Commands.h"
#include "DeviceOptions.h"
#include "DivxInputs.h"
#include "Identifier.h"
#include "StandardOutput.h"

namespace quendra_tool {
namespace {

struct DivxOptions {
    std::vector<std::string> ids;
    DeviceState state;
};

void runDivx(const DivxOptions& options) {
    const std::vector<uint32_t> values = parseIdentifiers("divx", options.ids);
    applyDeviceState("divx", options.state);
    for (size_t i = 0; i < values.size(); ++i) {
        const bool supported = android::isDivXSupported(values[i]);
        // The inputs as they stand at the time of the call: the library reads them each time.
        // They decide the six DivX codes only; any other code is supported whatever they are.
        const std::string inputs = quendra_internal::isDivxCode(values[i])
                                           ? readDivxInputs().describe()
                                           : "not a DivX code: the property and marker do not "
                                             "decide it";
        emit(identifierColumns(options.ids[i], values[i]) + "  " +
             (supported ? "supported    " : "not supported") + "  " + inputs + "\n");
    }
}

}  // namespace

void addDivxCommand(CLI::App& app) {
    auto options = std::make_shared<DivxOptions>();
    CLI::App* command = app.add_subcommand(kDivxCommand.name, kDivxCommand.description);
    command->add_option("ID", options->ids, "codec identifiers: DIVX, dx50, 0x58564944")
            ->required();
    addDeviceStateOptions(command, &options->state);
    command->footer(
            "Prints, for each identifier, isDivXSupported's answer and, for a DivX code, the\n"
            "inputs that decide it: the property as the library reads it, and whether the\n"
            "marker library opens for reading. Any other code is supported whatever they are.\n"
            "\n" +
            divxRule());
    command->callback([options] { runDivx(*options); });
}

}  // namespace quendra_tool
