// SPDX-License-Identifier: Apache-2.0
#include "ElfFile.h"

#include <elf.h>
#include <string.h>

#include <fstream>
#include <iterator>

namespace quendra_test {
namespace {

// Reads from an ELF file's section headers what a test wants to know about a built library:
// machine, static initialisers, symbols and dynamic dependencies. The whole file is loaded into
// memory, and each structure is then copied out by file offset with a bounds check. The section
// table is read completely first, because a section refers to others by index: symbol and dynamic
// sections name their string table through sh_link. A single pass over the sections then fills the
// result.
class Image {
  public:
    explicit Image(std::vector<char> bytes) : mBytes(std::move(bytes)) {}

    template <typename T>
    bool read(uint64_t offset, T* out) const {
        // Size is compared before subtracting, so the unsigned difference cannot wrap, and a huge
        // offset is refused without computing offset + sizeof(T).
        if (offset > mBytes.size() || mBytes.size() - offset < sizeof(T)) return false;
        // Copied rather than cast, as a file offset need not be aligned for T.
        memcpy(out, mBytes.data() + offset, sizeof(T));
        return true;
    }

    std::string string(uint64_t tableOffset, uint64_t tableSize, uint64_t index) const {
        if (index >= tableSize || tableOffset + tableSize > mBytes.size()) return {};
        const char* begin = mBytes.data() + tableOffset + index;
        // The search for the NUL stops at the table's end, so an unterminated last name is cut
        // there.
        return std::string(begin, strnlen(begin, tableSize - index));
    }

  private:
    std::vector<char> mBytes;
};

}  // namespace

// Results are added to what *elf already holds, so pass a fresh one for each file. After a false
// return it may be partly filled, and *error is set only then.
bool readElf(const std::string& path, ElfFile* elf, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    Image image(std::vector<char>(std::istreambuf_iterator<char>(in), {}));

    Elf64_Ehdr header;
    // Everything after this relies on the 64-bit layouts and copies fields without swapping bytes,
    // so other classes and byte orders are turned away here.
    if (!image.read(0, &header) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        *error = path + " is not a 64-bit little-endian ELF file";
        return false;
    }
    elf->machine = header.e_machine;

    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i) {
        if (!image.read(header.e_shoff + i * sizeof(Elf64_Shdr), &sections[i])) {
            *error = "truncated section table";
            return false;
        }
    }
    const Elf64_Shdr& names = sections.at(header.e_shstrndx);

    for (const Elf64_Shdr& section : sections) {
        std::string name = image.string(names.sh_offset, names.sh_size, section.sh_name);
        if (section.sh_type == SHT_INIT_ARRAY || section.sh_type == SHT_PREINIT_ARRAY) {
            elf->initArrayBytes += section.sh_size;
        }
        if (name == ".ctors") elf->hasCtors = true;

        if (section.sh_type == SHT_DYNSYM || section.sh_type == SHT_SYMTAB) {
            const Elf64_Shdr& strings = sections.at(section.sh_link);
            // Starts one entry in, because index 0 of an ELF symbol table is the reserved null
            // symbol.
            for (uint64_t off = sizeof(Elf64_Sym); off < section.sh_size;
                 off += sizeof(Elf64_Sym)) {
                Elf64_Sym sym;
                // A table that runs past the end of the file ends the loop quietly; the symbols
                // read so far are kept.
                if (!image.read(section.sh_offset + off, &sym)) break;
                std::string symName = image.string(strings.sh_offset, strings.sh_size, sym.st_name);
                ElfSymbol entry = {symName, static_cast<unsigned>(ELF64_ST_TYPE(sym.st_info)),
                                   static_cast<unsigned>(ELF64_ST_BIND(sym.st_info)),
                                   static_cast<unsigned>(ELF64_ST_VISIBILITY(sym.st_other)),
                                   sym.st_size};
                // The static table contributes names only, unfiltered, so unnamed and local
                // entries appear there too.
                if (section.sh_type == SHT_SYMTAB) {
                    elf->symtab.push_back(symName);
                } else if (sym.st_shndx == SHN_UNDEF) {
                    if (!symName.empty()) elf->imported.push_back(entry);
                } else if (sym.st_shndx != SHN_UNDEF && ELF64_ST_BIND(sym.st_info) != STB_LOCAL) {
                    // Local entries (section symbols an arm64 link adds) are not exports.
                    elf->exported.push_back(entry);
                }
            }
        }

        if (section.sh_type == SHT_DYNAMIC) {
            const Elf64_Shdr& strings = sections.at(section.sh_link);
            for (uint64_t off = 0; off < section.sh_size; off += sizeof(Elf64_Dyn)) {
                Elf64_Dyn dyn;
                // DT_NULL ends the dynamic array, and entries after it in the section carry no
                // meaning.
                if (!image.read(section.sh_offset + off, &dyn) || dyn.d_tag == DT_NULL) break;
                if (dyn.d_tag == DT_NEEDED || dyn.d_tag == DT_SONAME) {
                    // For these two tags d_val is an offset into the linked string table, not the
                    // text itself.
                    std::string value =
                            image.string(strings.sh_offset, strings.sh_size, dyn.d_un.d_val);
                    if (dyn.d_tag == DT_NEEDED) {
                        elf->needed.push_back(value);
                    } else {
                        elf->soname = value;
                    }
                }
            }
        }
    }
    return true;
}

}  // namespace quendra_test
