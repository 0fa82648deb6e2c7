// Any identifier, property value and marker state give the answer of the DivX decision table,
// modelled here on its own: only the six DivX codes are decided; a value beginning with "true"
// in any case says no, "false" says yes, anything else follows the marker library.
#include <android-base/properties.h>
#include <quendra.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "support/DivX.h"
#include "support/HostRoot.h"

namespace {

bool startsWithIgnoringCase(const std::string& value, const char* word) {
    size_t n = strlen(word);
    if (value.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = value[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

bool modelAnswer(uint32_t id, std::string stored, bool marker) {
    if (!quendra_test::isDivXCode(id)) return true;
    // What a reader of a 92-byte property buffer sees: the text up to its first NUL, at most 91
    // characters, and the default when that is empty.
    stored = stored.substr(0, stored.find('\0')).substr(0, 91);
    if (stored.empty()) stored = "NotSet";
    if (startsWithIgnoringCase(stored, "true")) return false;
    if (startsWithIgnoringCase(stored, "false")) return true;
    return marker;
}

}  // namespace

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
    android::base::SetProperty(quendra_test::kDisableDivxProperty, value);
    if (android::isDivXSupported(id) != modelAnswer(id, value, marker)) abort();
    return 0;
}
