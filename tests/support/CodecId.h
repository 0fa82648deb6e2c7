// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

namespace quendra_test {

// A codec identifier as a person writes it down: a number (a RIFF/WAVE format tag) or a
// four-character code. The code is packed here independently of the library: character i goes to
// bits 8*i to 8*i+7, so "avc1" reads back as 0x31637661.
struct CodecId {
    CodecId(uint32_t number) : value(number), text(hex(number)) {}
    CodecId(const char (&code)[5]) : value(pack(code)), text(std::string("\"") + code + "\"") {}

    uint32_t value;
    std::string text;

  private:
    static uint32_t pack(const char* code) {
        uint32_t packed = 0;
        for (int i = 3; i >= 0; --i) packed = packed * 256 + static_cast<unsigned char>(code[i]);
        return packed;
    }
    static std::string hex(uint32_t number) {
        char buf[16];
        snprintf(buf, sizeof(buf), "0x%X", number);
        return buf;
    }
};

}  // namespace quendra_test
