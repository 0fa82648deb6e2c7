// SPDX-License-Identifier: Apache-2.0
#include "DivxInputs.h"

#include <android-base/properties.h>
#include <cutils/properties.h>
#include <errno.h>
#include <quendra_internal/DivX.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "Text.h"

namespace quendra_tool {

using quendra_internal::kDisableDivxProperty;

Result<void> applyDeviceState(const DeviceState& state) {
    // An empty optional leaves the current value alone, while an empty string is set as a value.
    if (state.property) {
        // A device's property service takes no longer value; the host store would cut it.
        if (state.property->size() > PROPERTY_VALUE_MAX - 1) {
            return Result<void>::failure("--property value of " +
                                         std::to_string(state.property->size()) +
                                         " bytes is too long (expected at most " +
                                         std::to_string(PROPERTY_VALUE_MAX - 1) + " bytes)");
        }
        if (!android::base::SetProperty(kDisableDivxProperty, *state.property)) {
            return Result<void>::failure("--property " + quotedText(*state.property) +
                                         " could not be set (expected a value the property "
                                         "store takes)");
        }
    }
    // Comes last, so a refused property leaves the environment untouched. The 1 replaces a root
    // already set.
    if (state.root) setenv(quendra_internal::kHostRootVariable, state.root->c_str(), 1);
    return Result<void>::ok();
}

std::string markerPath() {
    const char* root = getenv(quendra_internal::kHostRootVariable);
    // An empty root counts as none. The two parts are joined without a separator.
    return (root != nullptr && root[0] != '\0')
                   ? std::string(root) + quendra_internal::kMarkerLibrary
                   : quendra_internal::kMarkerLibrary;
}

DivxInputs readDivxInputs() {
    DivxInputs inputs;
    char value[PROPERTY_VALUE_MAX];
    // The default fills the buffer when the property has no value, so describe still has text to
    // show.
    property_get(kDisableDivxProperty, value, quendra_internal::kPropertyNotSet);
    inputs.property = value;
    inputs.markerPath = markerPath();
    // The library's own test: an open for reading, whatever stands in its way.
    FILE* marker = fopen(inputs.markerPath.c_str(), "rbe");
    inputs.markerReadable = marker != nullptr;
    if (marker != nullptr) {
        fclose(marker);
    } else {
        // Taken at once, before another call can change errno.
        inputs.markerError = strerror(errno);
    }
    return inputs;
}

bool DivxInputs::propertyDisables() const {
    // As isDivXSupported reads it: the word as a prefix, in any letter case.
    using quendra_internal::kDivxDisabled;
    return strncasecmp(property.c_str(), kDivxDisabled, sizeof(kDivxDisabled) - 1) == 0;
}

std::string DivxInputs::describe() const {
    return "property " + quotedText(property) + ", marker " +
           (markerReadable ? "readable at " + shownName(markerPath)
                           : "not readable at " + shownName(markerPath) + " (" + markerError + ")");
}

}  // namespace quendra_tool
