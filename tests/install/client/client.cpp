// SPDX-License-Identifier: Apache-2.0
// A client of an installed libquendra: calls each of the four functions once and fails when an
// answer is not the library's.
#include <quendra.h>
#include <stdio.h>
#include <string.h>

int main() {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        printf("%s: %s\n", ok ? "ok" : "FAILED", what);
        if (!ok) ++failures;
    };

    const char* wmv3 = android::FourCC2MIME(0x33564D57);  // "WMV3"
    check(wmv3 != nullptr && strchr(wmv3, '/') != nullptr, "FourCC2MIME(\"WMV3\") is a MIME type");

    check(android::isDivXSupported(0x44495658), "isDivXSupported(\"XVID\"), not a DivX code");

    unsigned char structC[4] = {0x4E, 0x29, 0x1A, 0x01};
    android::VC1_SL_META meta;
    check(android::dec_slm(&meta, structC, 320, 240) == 0 && meta.profile == 4 &&
                  meta.horiz_size == 320,
          "dec_slm");

    unsigned char header[36];
    check(android::enc_slm_bs(header, &meta) == 36 && header[3] == 0xC5 &&
                  memcmp(header + 8, structC, 4) == 0,
          "enc_slm_bs");

    check(android::gQRNMM_TrackPolicy == 0, "gQRNMM_TrackPolicy is zero at load");
    return failures == 0 ? 0 : 1;
}
