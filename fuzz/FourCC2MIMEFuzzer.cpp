// SPDX-License-Identifier: Apache-2.0
// Any identifier gives one of the 42 MIME constants, and a miss, and only a miss, logs exactly
// one error line with the library's tag and text.
#include <android/log.h>
#include <media/stagefright/foundation/MediaDefs.h>
#include <quendra.h>
#include <stdlib.h>
#include <string.h>

#include <set>

#include "support/KnownMappings.h"
#include "support/LogCapture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::set<const char*> constants = [] {
        std::set<const char*> all = {android::MEDIA_MIMETYPE_UNKNOWN};
        for (const quendra_test::Mapping& row : quendra_test::knownMappings()) {
            all.insert(*row.constant);
        }
        return all;
    }();
    static quendra_test::LogCapture log;

    uint32_t id = 0;
    memcpy(&id, data, size < sizeof(id) ? size : sizeof(id));
    log.clear();
    const char* mime = android::FourCC2MIME(id);
    if (!constants.count(mime)) abort();

    std::vector<quendra_test::LogLine> lines = log.lines();
    bool miss = mime == android::MEDIA_MIMETYPE_UNKNOWN;
    if (lines.size() != (miss ? 1u : 0u)) abort();
    if (miss && (lines[0].priority != ANDROID_LOG_ERROR || lines[0].tag != "QuendraLib" ||
                 lines[0].text != "should not be here.")) {
        abort();
    }
    return 0;
}
