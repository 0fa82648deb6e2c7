#include "DivxInputs.h"

#include <android-base/properties.h>
#include <cutils/properties.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "CommandLine.h"
#include "Failure.h"
#include "Identifier.h"
#include "Text.h"

namespace quendra_tool {
namespace {

// The library's own inputs, described: the marker it opens and the default it passes for an
// unset property. A test holds this description against the library's answers.
constexpr char kMarkerLibrary[] = "/system/lib/libvelkit.so";
constexpr char kPropertyNotSet[] = "NotSet";

// Where a host build of the library looks for the marker library.
std::string markerPath() {
    const char* root = getenv("QUENDRA_HOST_ROOT");
    return (root != nullptr && root[0] != '\0') ? std::string(root) + kMarkerLibrary
                                                : kMarkerLibrary;
}

constexpr uint32_t kDivXCodes[] = {fourcc("DIVX"), fourcc("divx"), fourcc("DX50"),
                                   fourcc("dx50"), fourcc("DIV3"), fourcc("div3")};

}  // namespace

void addDeviceStateOptions(CLI::App* command, DeviceState* state) {
    addTextOption(command, "--property", &state->property,
                  "set velmm.player.disabledivx first (an empty value counts as unset)");
    addTextOption(command, "--root", &state->root,
                  "look for the marker under DIR, as QUENDRA_HOST_ROOT does")
            ->type_name("DIR");
}

void applyDeviceState(const std::string& command, const DeviceState& state) {
    if (state.property) {
        // A device's property service takes no longer value; the host store would cut it.
        if (state.property->size() > PROPERTY_VALUE_MAX - 1) {
            throw Failure(kBadInput, command + ": --property value of " +
                                             std::to_string(state.property->size()) +
                                             " bytes is too long (expected at most " +
                                             std::to_string(PROPERTY_VALUE_MAX - 1) + " bytes)");
        }
        if (!android::base::SetProperty(kDisableDivxProperty, *state.property)) {
            throw Failure(kBadInput, command + ": --property " + quotedText(*state.property) +
                                             " could not be set (expected a value the property "
                                             "store takes)");
        }
    }
    if (state.root) setenv("QUENDRA_HOST_ROOT", state.root->c_str(), 1);
}

bool isDivXCode(uint32_t value) {
    for (uint32_t code : kDivXCodes) {
        if (code == value) return true;
    }
    return false;
}

DivxInputs readDivxInputs() {
    DivxInputs inputs;
    char value[PROPERTY_VALUE_MAX];
    property_get(kDisableDivxProperty, value, kPropertyNotSet);
    inputs.property = value;
    inputs.markerPath = markerPath();
    // The library's own test: an open for reading, whatever stands in its way.
    FILE* marker = fopen(inputs.markerPath.c_str(), "rbe");
    inputs.markerReadable = marker != nullptr;
    if (marker != nullptr) {
        fclose(marker);
    } else {
        inputs.markerError = strerror(errno);
    }
    return inputs;
}

std::string DivxInputs::describe() const {
    return "property " + quotedText(property) + ", marker " +
           (markerReadable ? "readable at " + markerPath
                           : "not readable at " + markerPath + " (" + markerError + ")");
}

}  // namespace quendra_tool
