// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

namespace quendra_internal {

// Packs a four-character code the way RIFF stores it and container parsers read it: the four bytes
// of the code as a little-endian 32-bit number, so the first character is the least significant
// byte. The parameter type takes only a literal of exactly four characters; a blank is an ordinary
// character ("APE ").
constexpr uint32_t FourCC(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(code[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(code[3])) << 24;
}

static_assert(FourCC("avc1") == 0x31637661, "the first character is the least significant byte");

}  // namespace quendra_internal
