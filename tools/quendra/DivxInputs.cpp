#include "DivxInputs.h"

#include <cutils/properties.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Parse.h"

namespace quendra_tool {
namespace {

constexpr char kMarkerLibrary[] = "/system/lib/libvelkit.so";

// Where a host build of the library looks for the marker library.
std::string markerPath() {
    const char* root = getenv("QUENDRA_HOST_ROOT");
    return (root != nullptr && root[0] != '\0') ? std::string(root) + kMarkerLibrary
                                                : kMarkerLibrary;
}

constexpr uint32_t kDivXCodes[] = {fourcc("DIVX"), fourcc("divx"), fourcc("DX50"),
                                   fourcc("dx50"), fourcc("DIV3"), fourcc("div3")};

}  // namespace

bool isDivXCode(uint32_t value) {
    for (uint32_t code : kDivXCodes) {
        if (code == value) return true;
    }
    return false;
}

DivxInputs readDivxInputs() {
    DivxInputs inputs;
    char value[PROPERTY_VALUE_MAX];
    property_get(kDisableDivxProperty, value, "NotSet");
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
