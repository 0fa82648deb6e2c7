// SPDX-License-Identifier: Apache-2.0
// Any four STRUCT_C bytes, width and height round-trip through dec_slm and enc_slm_bs, and the
// header's fixed bytes hold; a NUMFRAMES given after them keeps its low 24 bits.
#include <quendra.h>
#include <stdlib.h>
#include <string.h>

namespace {

void requireLE32(const unsigned char* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        if (p[i] != static_cast<unsigned char>(value >> (8 * i))) abort();
    }
}

}  // namespace

// Input: STRUCT_C (4 bytes), width, height (4 bytes each, native order), optionally num_frames.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12) return 0;
    unsigned char structC[4];
    int32_t width, height;
    memcpy(structC, data, 4);
    memcpy(&width, data + 4, 4);
    memcpy(&height, data + 8, 4);

    android::VC1_SL_META meta;
    if (android::dec_slm(&meta, structC, width, height) != 0) abort();
    uint32_t numFrames = 0xFFFFFF;
    if (size >= 16) {
        memcpy(&numFrames, data + 12, 4);
        meta.num_frames = static_cast<int32_t>(numFrames);
    }

    unsigned char out[40];
    memset(out, 0xEE, sizeof(out));
    if (android::enc_slm_bs(out, &meta) != 36) abort();

    if (memcmp(out + 8, structC, 4) != 0) abort();
    for (int i = 0; i < 3; ++i) {
        if (out[i] != static_cast<unsigned char>(numFrames >> (8 * i))) abort();
    }
    if (out[3] != 0xC5) abort();
    requireLE32(out + 4, 4);
    requireLE32(out + 12, static_cast<uint32_t>(height));
    requireLE32(out + 16, static_cast<uint32_t>(width));
    requireLE32(out + 20, 12);
    for (int i = 24; i < 36; ++i) {
        if (out[i] != 0) abort();
    }
    for (int i = 36; i < 40; ++i) {
        if (out[i] != 0xEE) abort();
    }
    return 0;
}
