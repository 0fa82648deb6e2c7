// SPDX-License-Identifier: Apache-2.0
#include <cutils/properties.h>
#include <limits.h>
#include <quendra.h>
#include <quendra_internal/DivX.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

namespace android {
namespace {

// Read-only, and close-on-exec: the library runs in a multithreaded media process, where another
// thread may fork and execute a child while the handle is open.
constexpr char kReadMode[] = "rbe";

// Opens a file of the system image for reading. A device opens the path as it stands. A host has
// no system image: there the path is looked up under $QUENDRA_HOST_ROOT when that is set and not
// empty. A root too long for the buffer fails the open; it never opens a cut, different path.
FILE* openSystemFile(const char* path) {
#if !defined(__ANDROID__)
    const char* root = getenv(quendra_internal::kHostRootVariable);
    if (root != nullptr && root[0] != '\0') {
        char joined[PATH_MAX];
        int length = snprintf(joined, sizeof(joined), "%s%s", root, path);
        if (length < 0 || static_cast<size_t>(length) >= sizeof(joined)) return nullptr;
        return fopen(joined, kReadMode);
    }
#endif
    return fopen(path, kReadMode);
}

// Any failure to open counts as absent: no file, no access, or no descriptor left.
bool markerLibraryPresent() {
    FILE* marker = openSystemFile(quendra_internal::kMarkerLibrary);
    if (marker == nullptr) return false;
    fclose(marker);
    return true;
}

}  // namespace

bool isDivXSupported(uint32_t fourcc) {
    // Six integer comparisons, inlined: any other identifier is answered at once.
    if (!quendra_internal::isDivxCode(fourcc)) return true;

    // Read on every call, never cached: a change takes effect on the next track.
    using quendra_internal::kDivxDisabled;
    using quendra_internal::kDivxEnabled;
    char value[PROPERTY_VALUE_MAX];
    property_get(quendra_internal::kDisableDivxProperty, value, quendra_internal::kPropertyNotSet);
    if (strncasecmp(value, kDivxDisabled, sizeof(kDivxDisabled) - 1) == 0) return false;
    if (strncasecmp(value, kDivxEnabled, sizeof(kDivxEnabled) - 1) == 0) return true;
    return markerLibraryPresent();
}

}  // namespace android
