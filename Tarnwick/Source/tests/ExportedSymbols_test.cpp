// The library exports its C interface and nothing else: the logging and utility libraries it
// carries stay hidden, so they never mix with the loading application's own.
#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

#include "Tarnwick/Source/tests/TarnwickLibrary.h"

namespace tarnwick_testing {
namespace {

template <typename T>
T readAt(const std::string& bytes, std::size_t offset) {
  if (offset + sizeof(T) > bytes.size()) throw std::runtime_error("truncated ELF file");
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// The names of the symbols that the file's dynamic symbol table defines for other modules
// (what "nm -D --defined-only" lists).
std::set<std::string> definedDynamicSymbols(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto header = readAt<Elf64_Ehdr>(bytes, 0);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("not a 64-bit ELF file: " + path);
  }
  std::set<std::string> names;
  for (unsigned index = 0; index < header.e_shnum; ++index) {
    const auto section = readAt<Elf64_Shdr>(bytes, header.e_shoff + index * header.e_shentsize);
    if (section.sh_type != SHT_DYNSYM) continue;
    const auto strings =
        readAt<Elf64_Shdr>(bytes, header.e_shoff + section.sh_link * header.e_shentsize);
    for (std::size_t offset = section.sh_offset + sizeof(Elf64_Sym);
         offset < section.sh_offset + section.sh_size; offset += sizeof(Elf64_Sym)) {
      const auto symbol = readAt<Elf64_Sym>(bytes, offset);
      if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_BIND(symbol.st_info) == STB_LOCAL) continue;
      names.insert(std::string(bytes.c_str() + strings.sh_offset + symbol.st_name));
    }
  }
  return names;
}

TEST(ExportedSymbols, ExactlyTheInterfaceIsExported) {
  const std::set<std::string> expected = {
      "Korvo_Tarnwick_CleanHostFile",   "Korvo_Tarnwick_CleanHostFileForDomains",
      "Korvo_Tarnwick_CleanUpRequired", "Korvo_Tarnwick_RevertHostFile",
      "kModuleName",                    "kLogMessageFnPtr",
      "HostFileCleanUpLog",
  };
  EXPECT_EQ(definedDynamicSymbols(libraryPath()), expected);
}

TEST(ExportedSymbols, ModuleNameIsReachableByName) {
  HostsImage image("");
  TarnwickLibrary library;
  const auto* moduleName = static_cast<const char* const*>(library.symbol("kModuleName"));
  ASSERT_NE(moduleName, nullptr);
  EXPECT_STREQ(*moduleName, "HostFileCleanUp");
}

}  // namespace
}  // namespace tarnwick_testing
