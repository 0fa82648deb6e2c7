// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace quendra_test {

// Just enough of a 64-bit little-endian ELF shared object to check its interface, without
// depending on the host's binutils (which cannot read an arm64 library on an x86-64 host, nor
// run under emulation on arm64).
struct ElfSymbol {
    std::string name;
    unsigned type;        // STT_*
    unsigned binding;     // STB_*
    unsigned visibility;  // STV_*
    uint64_t size;
};

struct ElfFile {
    uint16_t machine = 0;             // EM_*
    std::vector<ElfSymbol> exported;  // .dynsym entries the object defines, not local
    std::vector<ElfSymbol> imported;  // .dynsym entries it needs from elsewhere (undefined)
    std::vector<std::string> symtab;  // names in .symtab, when not stripped
    std::vector<std::string> needed;  // DT_NEEDED
    std::string soname;               // DT_SONAME
    uint64_t initArrayBytes = 0;      // .init_array + .preinit_array
    bool hasCtors = false;            // a legacy .ctors section
};

// Reads |path|; on failure returns false and says why in |error|.
bool readElf(const std::string& path, ElfFile* elf, std::string* error);

}  // namespace quendra_test
