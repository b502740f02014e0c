// The stub program as it is shipped: its build-level signature and the bzip2 hook it exports,
// read from the ELF file itself, and no archive magic where its own header search looks.
#include "archive/header_search.h"
#include "testsupport/sandbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <elf.h>
#include <string>

namespace {

// The data stays empty for a section that takes no room in the file or whose range runs past its
// end.
struct Section {
    std::string name;
    std::string data;
};

// The sections of a 64-bit little-endian ELF file, by name.
std::vector<Section> Sections(const std::string &elf) {
    std::vector<Section> out;
    // The literal is split because \x takes as many hex digits as follow, and the E of ELF is one.
    // A file that fails these checks gives an empty list.
    if (elf.size() < sizeof(Elf64_Ehdr) || elf.compare(0, 4, "\x7f" "ELF") != 0 || elf[EI_CLASS] != ELFCLASS64)
        return out;
    Elf64_Ehdr eh;
    std::memcpy(&eh, elf.data(), sizeof eh);
    // Headers are copied out, since their offset need not be aligned for the structure. One that
    // lies past the end of the file comes back as all zeros.
    auto header = [&](size_t i) {
        Elf64_Shdr sh{};
        size_t at = eh.e_shoff + i * eh.e_shentsize;
        if (at + sizeof sh <= elf.size()) std::memcpy(&sh, elf.data() + at, sizeof sh);
        return sh;
    };
    // Section names are offsets into this one section's text, so its header is needed before the
    // loop.
    Elf64_Shdr names = header(eh.e_shstrndx);
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh = header(i);
        Section s;
        if (names.sh_offset + sh.sh_name < elf.size()) s.name = elf.c_str() + names.sh_offset + sh.sh_name;
        // A SHT_NOBITS section such as .bss states a size but has no bytes in the file to copy.
        if (sh.sh_type != SHT_NOBITS && sh.sh_offset + sh.sh_size <= elf.size())
            s.data = elf.substr(sh.sh_offset, sh.sh_size);
        out.push_back(s);
    }
    return out;
}

// The result points into the vector, so it is valid only as long as that is alive and unchanged.
const Section *Find(const std::vector<Section> &sections, const std::string &name) {
    for (const Section &s : sections)
        if (s.name == name) return &s;
    return nullptr;
}

TEST(StubIdentity, CarriesItsBuildLevelSignatureAndExportsTheBzip2Hook) {
    std::string elf = vxtest::ReadFile(vxtest::BinPath("os2stub"));
    ASSERT_FALSE(elf.empty()) << "no " << vxtest::BinPath("os2stub");
    std::vector<Section> sections = Sections(elf);
    ASSERT_FALSE(sections.empty()) << "os2stub is no 64-bit ELF file";

    const Section *bldlevel = Find(sections, ".bldlevel");
    ASSERT_NE(bldlevel, nullptr) << "no .bldlevel section";
    EXPECT_NE(bldlevel->data.find("@#Vornix Project:" VX_VERSION "#@Vornix self-extracting archive EXE stub"),
              std::string::npos)
        << bldlevel->data;

    const Section *dynstr = Find(sections, ".dynstr");
    ASSERT_NE(dynstr, nullptr) << "no dynamic symbols";
    const Section *dynsym = Find(sections, ".dynsym");
    ASSERT_NE(dynsym, nullptr) << "no dynamic symbols";
    bool exported = false;
    for (size_t at = 0; at + sizeof(Elf64_Sym) <= dynsym->data.size(); at += sizeof(Elf64_Sym)) {
        Elf64_Sym sym;
        std::memcpy(&sym, dynsym->data.data() + at, sizeof sym);
        if (sym.st_name < dynstr->data.size() && dynstr->data.c_str() + sym.st_name == std::string("bz_internal_error"))
            exported = exported || sym.st_shndx != SHN_UNDEF;
    }
    EXPECT_TRUE(exported) << "bz_internal_error is not defined in the dynamic symbol table";
}

// A stub without an archive behind it is told as such only while its own bytes hold no archive
// magic where the search looks: the first VX_SCAN_LIMIT bytes and the probe position. The
// archive writer's code, which sets the magic, is no part of the stub.
TEST(StubIdentity, HoldsNoArchiveMagicWhereTheHeaderSearchLooks) {
    std::string elf = vxtest::ReadFile(vxtest::BinPath("os2stub"));
    ASSERT_GT(elf.size(), size_t(VX_ARCHIVE_HEADER_SIZE + VX_HEADER_EXT_SIZE));
    std::string magic(reinterpret_cast<const char *>(VX_ARCHIVE_MAGIC), sizeof VX_ARCHIVE_MAGIC);
    size_t found = elf.find(magic);
    EXPECT_TRUE(found == std::string::npos || found >= VX_SCAN_LIMIT) << "the magic at " << found;
    EXPECT_NE(elf.compare(VXProbePosition(elf.size()), magic.size(), magic), 0) << "the magic at the probe position";
}

} // namespace
