// SPDX-License-Identifier: Apache-2.0
#include "DeviceOptions.h"

#include <quendra_internal/DivX.h>

#include "CommandLine.h"
#include "Failure.h"
#include "Identifier.h"

namespace quendra_tool {

// Turns the device state given on a command line into what isDivXSupported will see, and explains
// that decision in the help. Parsing only fills a DeviceState; nothing is set until
// applyDeviceState runs, which has to happen before the library is asked.
std::string divxRule() {
    using namespace quendra_internal;
    std::string codes;
    for (uint32_t code : kDivxCodes) {
        // The separator goes in only once codes holds text, so the list starts without a comma.
        codes += (codes.empty() ? "" : ", ") + fourCCText(code).value_or("");
    }
    const std::string disabled = kDivxDisabled, enabled = kDivxEnabled;
    return std::string("For the six DivX codes (") + codes +
           "), isDivXSupported reads the property " + kDisableDivxProperty +
           ": a value that starts with \"" + disabled +
           "\", in any letter case and whatever follows, refuses DivX; one that starts with \"" +
           enabled + "\" allows it; any other value, or none, leaves the answer to whether " +
           kMarkerLibrary + " opens for reading. The value is not trimmed: \" " + disabled +
           "\" is another value.";
}

// The options write through pointers into |state| during parsing, so it must outlive this call.
void addDeviceStateOptions(CLI::App* command, DeviceState* state) {
    addTextOption(command, "--property", &state->property,
                  std::string("set ") + quendra_internal::kDisableDivxProperty + " first (\"" +
                          quendra_internal::kDivxDisabled + "...\" refuses DivX, \"" +
                          quendra_internal::kDivxEnabled +
                          "...\" allows it, as below; empty counts as unset)");
    addTextOption(command, "--root", &state->root,
                  "look for the marker under DIR, as QUENDRA_HOST_ROOT does")
            ->type_name("DIR");
}

void applyDeviceState(const std::string& command, const DeviceState& state) {
    // The one-argument overload does the work and returns a Result; this one turns its failure
    // into an exception.
    if (Result<void> applied = applyDeviceState(state); !applied) {
        // This kBadInput is the int equal to kUsage, so the tool exits with 2;
        // FailureKind::kBadInput would give 3.
        throw Failure(kBadInput, command + ": " + applied.reason());
    }
}

}  // namespace quendra_tool
