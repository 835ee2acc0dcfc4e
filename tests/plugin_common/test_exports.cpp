// Each built plug-in, read as an ELF file: one exported symbol, and no C++
// runtime or libgcc among the libraries it needs.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin_sandbox.h"

namespace {

// Reads a plug-in as plain bytes, without loading it, and collects the symbols it exports and the
// libraries it names as needed. read_dynamic walks the section headers, taking exports from the
// dynamic symbol table and libraries from the dynamic section, and resolves names through the
// string table linked to each. The test then compares both lists with what is allowed.
struct DynamicInfo {
    std::vector<std::string> exported;
    std::vector<std::string> needed;
};

// Returns a view into f, not a copy, so the pointer is valid only while the vector lives and is
// not resized. A structure that would run past the end of the file throws.
template <class T>
const T *at(const std::vector<uint8_t> &f, uint64_t offset) {
    if (offset + sizeof(T) > f.size()) throw std::runtime_error("truncated ELF");
    return reinterpret_cast<const T *>(f.data() + offset);
}

DynamicInfo read_dynamic(const std::vector<uint8_t> &f) {
    const auto *eh = at<Elf64_Ehdr>(f, 0);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) {
        throw std::runtime_error("not a 64-bit ELF file");
    }
    DynamicInfo info;
    for (int i = 0; i < eh->e_shnum; ++i) {
        const auto *sh = at<Elf64_Shdr>(f, eh->e_shoff + uint64_t(i) * eh->e_shentsize);
        // For the dynamic symbol table and the dynamic section, sh_link is the index of the
        // section holding their names. For other section types the header is fetched but str is
        // not called.
        const auto *strtab =
            at<Elf64_Shdr>(f, eh->e_shoff + uint64_t(sh->sh_link) * eh->e_shentsize);
        auto str = [&](uint64_t off) {
            return std::string(reinterpret_cast<const char *>(f.data() + strtab->sh_offset + off));
        };
        if (sh->sh_type == SHT_DYNSYM) {
            // Entry 0 of an ELF symbol table is a reserved null symbol, so the walk starts at 1.
            for (uint64_t s = 1; s < sh->sh_size / sizeof(Elf64_Sym); ++s) {
                const auto *sym = at<Elf64_Sym>(f, sh->sh_offset + s * sizeof(Elf64_Sym));
                const int bind = ELF64_ST_BIND(sym->st_info);
                // An undefined section index marks an import, and local symbols are invisible to
                // other modules. Weak definitions count because the dynamic linker can bind to
                // them too.
                if (sym->st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK)) {
                    info.exported.push_back(str(sym->st_name));
                }
            }
        } else if (sh->sh_type == SHT_DYNAMIC) {
            for (uint64_t d = 0; d < sh->sh_size / sizeof(Elf64_Dyn); ++d) {
                const auto *dyn = at<Elf64_Dyn>(f, sh->sh_offset + d * sizeof(Elf64_Dyn));
                // d_val is a string-table offset for DT_NEEDED, but may be an address, a size or
                // flags under other tags, so the name is looked up only after the tag test.
                if (dyn->d_tag == DT_NEEDED) info.needed.push_back(str(dyn->d_un.d_val));
            }
        }
    }
    return info;
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature, and a compiler without that macro is tested
// for __SANITIZE_ADDRESS__ instead. The check is nested because a preprocessor lacking
// __has_feature could not parse the call in the outer condition.
#define ZUB_CAL_TEST_SANITIZED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define ZUB_CAL_TEST_SANITIZED 1
#endif

// A sanitizer build links its runtimes into every plug-in as well.
bool is_sanitizer_runtime([[maybe_unused]] const std::string &lib) {
#ifdef ZUB_CAL_TEST_SANITIZED
    return lib.rfind("libasan.so", 0) == 0 || lib.rfind("libubsan.so", 0) == 0;
#else
    return false;
#endif
}

class Exports : public ::testing::TestWithParam<zubcal::PluginKind> {};

TEST_P(Exports, OnlyTheEntryPointAndOnlyLiblogAndLibc) {
    const auto info = read_dynamic(zubcal::test::read_bytes(zubcal::plugin_path(GetParam())));
    EXPECT_EQ(info.exported, std::vector<std::string>{"GetEEPROMLibraryAPIs"});
    for (const auto &lib : info.needed) {
        // rfind(x, 0) == 0 is a prefix test, so a version suffix after ".so" is accepted.
        // "libc++.so" does not pass as "libc.so", because its fifth character is '+' and not '.'.
        const bool allowed = lib.rfind("liblog.so", 0) == 0 || lib.rfind("libc.so", 0) == 0 ||
                             is_sanitizer_runtime(lib);
        EXPECT_TRUE(allowed) << lib;
    }
}

INSTANTIATE_TEST_SUITE_P(BothPlugins, Exports, ::testing::ValuesIn(zubcal::kAllPluginKinds),
                         [](const auto &info) {
                             return std::string(zubcal::plugin_info(info.param).shortName);
                         });

}  // namespace
