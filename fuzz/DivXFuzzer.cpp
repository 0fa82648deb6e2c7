// SPDX-License-Identifier: Apache-2.0
// Any identifier, property value and marker state give the answer of the DivX decision's model
// (tests/support/DivX.h).
#include <android-base/properties.h>
#include <quendra.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "support/DivX.h"
#include "support/HostRoot.h"

// Input: a flags byte (bit 0: marker present, bit 1: take a DivX code by index instead of the raw
// identifier), an index byte, four identifier bytes, then the property value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static quendra_test::HostRoot root;
    static bool markerPresent = false;
    if (size < 6) return 0;

    bool marker = data[0] & 1;
    uint32_t id;
    memcpy(&id, data + 2, sizeof(id));
    if (data[0] & 2) id = quendra_test::divXCodes()[data[1] % 6].value;
    std::string value(reinterpret_cast<const char*>(data + 6), size - 6);

    if (marker != markerPresent) {
        root.setFile(quendra_test::kMarkerInRoot, marker);
        markerPresent = marker;
    }
    // A store that holds no value past a device's limit (libbase on Debian 13) refuses it and
    // keeps the last: nothing to hold the library to then.
    if (!android::base::SetProperty(quendra_test::kDisableDivxProperty, value)) return 0;
    if (android::isDivXSupported(id) !=
        quendra_test::modelDivXVerdict(id, quendra_test::propertyAsRead(value), marker)) {
        abort();
    }
    return 0;
}
