// Reads libgame.so's dynamic symbol table and checks that it exports exactly what its callers
// look up: JNI_OnLoad, one Java_ entry per native method the host's Java classes declare, and
// the plain C functions createDirectory, saveResToLocal and luaopen_Network_luabinding.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

template <typename T>
bool readAt(const std::string& image, uint64_t offset, T* out) {
  if (offset > image.size() || image.size() - offset < sizeof(T)) return false;
  std::memcpy(out, image.data() + offset, sizeof(T));
  return true;
}

// Names of the defined global and weak symbols in .dynsym (what another module can bind to).
// Fails the test on a file that is not a 64-bit little-endian ELF or whose tables are cut short.
std::set<std::string> exportedSymbols(const std::string& path) {
  const std::string image = readFile(path);
  std::set<std::string> names;
  Elf64_Ehdr header;
  if (!readAt(image, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
    ADD_FAILURE() << path << " is not a 64-bit little-endian ELF file";
    return names;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (size_t i = 0; i < sections.size(); ++i) {
    if (!readAt(image, header.e_shoff + i * sizeof(Elf64_Shdr), &sections[i])) {
      ADD_FAILURE() << "section header " << i << " lies past the end of " << path;
      return names;
    }
  }
  for (const Elf64_Shdr& table : sections) {
    if (table.sh_type != SHT_DYNSYM) continue;
    if (table.sh_link >= sections.size()) {
      ADD_FAILURE() << ".dynsym names no string table";
      return names;
    }
    const Elf64_Shdr& strings = sections[table.sh_link];
    for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= table.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      if (!readAt(image, table.sh_offset + at, &symbol)) {
        ADD_FAILURE() << ".dynsym is cut short";
        return names;
      }
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      const uint64_t nameAt = strings.sh_offset + symbol.st_name;
      if (symbol.st_name >= strings.sh_size || nameAt >= image.size()) {
        ADD_FAILURE() << "a symbol name lies outside the string table";
        return names;
      }
      names.insert(std::string(image.c_str() + nameAt));
    }
  }
  return names;
}

// JNI's short native-method name for Java class `qualifiedClass` and `method`.
std::string jniName(const std::string& qualifiedClass, const std::string& method) {
  std::string out = "Java_";
  auto mangle = [&out](const std::string& part) {
    for (char c : part) {
      if (c == '.')
        out += '_';
      else if (c == '_')
        out += "_1";
      else
        out += c;
    }
  };
  mangle(qualifiedClass);
  out += '_';
  mangle(method);
  return out;
}

// Java source with its comments blanked out: comments may mention native methods in words.
std::string withoutComments(const std::string& java) {
  std::string out;
  for (size_t i = 0; i < java.size();) {
    if (java.compare(i, 2, "//") == 0) {
      i = java.find('\n', i);
      if (i == std::string::npos) break;
    } else if (java.compare(i, 2, "/*") == 0) {
      const size_t end = java.find("*/", i + 2);
      i = end == std::string::npos ? java.size() : end + 2;
      out += ' ';
    } else {
      out += java[i++];
    }
  }
  return out;
}

// The JNI entries the host's Java sources declare `native`: the JVM binds each by name.
std::set<std::string> declaredNativeMethods(const std::string& javaRoot) {
  std::set<std::string> names;
  const std::regex packageLine(R"((?:^|\n)\s*package\s+([\w.]+)\s*;)");
  const std::regex nativeMethod(R"(\bnative\s+[\w.<>\[\]]+\s+(\w+)\s*\()");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(javaRoot)) {
    if (entry.path().extension() != ".java") continue;
    const std::string source = withoutComments(readFile(entry.path().string()));
    std::smatch match;
    std::string qualified = entry.path().stem().string();
    if (std::regex_search(source, match, packageLine)) qualified = match[1].str() + "." + qualified;
    for (std::sregex_iterator it(source.begin(), source.end(), nativeMethod), end; it != end; ++it)
      names.insert(jniName(qualified, (*it)[1].str()));
  }
  return names;
}

TEST(ExportedSymbolsTest, LibraryExportsExactlyTheEntriesItsCallersLookUp) {
  std::set<std::string> expected = declaredNativeMethods(GAME_SOURCE_DIR "/host/java");
  ASSERT_GE(expected.size(), 3u) << "no native methods found in the host's Java sources";
  expected.insert(
      {"JNI_OnLoad", "createDirectory", "saveResToLocal", "luaopen_Network_luabinding"});
  EXPECT_EQ(exportedSymbols(GAME_LIBRARY_PATH), expected);
}

TEST(ExportedSymbolsTest, JniNamesFollowTheJavaMangling) {
  EXPECT_EQ(jniName("cn.quil.zentor.Zentor", "onLogin"), "Java_cn_quil_zentor_Zentor_onLogin");
  EXPECT_EQ(jniName("a.b_c.D", "set_x"), "Java_a_b_1c_D_set_1x");
}

}  // namespace
