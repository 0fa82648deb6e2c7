#include <cutils/properties.h>
#include <limits.h>
#include <quendra.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include "FourCC.h"

namespace android {
namespace {

// "True" switches DivX off, "False" switches it on; anything else leaves the verdict to the
// marker library. Both are case-insensitive prefix tests on the untrimmed value.
constexpr char kDisableDivxProperty[] = "velmm.player.disabledivx";
constexpr char kPropertyNotSet[] = "NotSet";
constexpr char kDisabled[] = "True";
constexpr char kEnabled[] = "False";

// The library whose presence in the system image means DivX may be played. It is only looked
// for, never loaded, and it lives in /system/lib/ on 64-bit devices too.
constexpr char kMarkerLibrary[] = "/system/lib/libvelkit.so";

bool isDivXCode(uint32_t fourcc) {
    switch (fourcc) {
        case FourCC("DIVX"):
        case FourCC("divx"):
        case FourCC("DX50"):
        case FourCC("dx50"):
        case FourCC("DIV3"):
        case FourCC("div3"):
            return true;
        default:
            return false;
    }
}

// Read-only, and close-on-exec: the library runs in a multithreaded media process, where another
// thread may fork and execute a child while the handle is open.
constexpr char kReadMode[] = "rbe";

// Opens a file of the system image for reading. A device opens the path as it stands. A host has
// no system image: there the path is looked up under $QUENDRA_HOST_ROOT when that is set and not
// empty. A root too long for the buffer fails the open; it never opens a cut, different path.
FILE* openSystemFile(const char* path) {
#if !defined(__ANDROID__)
    const char* root = getenv("QUENDRA_HOST_ROOT");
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
    FILE* marker = openSystemFile(kMarkerLibrary);
    if (marker == nullptr) return false;
    fclose(marker);
    return true;
}

}  // namespace

bool isDivXSupported(uint32_t fourcc) {
    if (!isDivXCode(fourcc)) return true;

    // Read on every call, never cached: a change takes effect on the next track.
    char value[PROPERTY_VALUE_MAX];
    property_get(kDisableDivxProperty, value, kPropertyNotSet);
    if (strncasecmp(value, kDisabled, sizeof(kDisabled) - 1) == 0) return false;
    if (strncasecmp(value, kEnabled, sizeof(kEnabled) - 1) == 0) return true;
    return markerLibraryPresent();
}

}  // namespace android
