// What crosses between the program, its print module and Qt's CUPS plug-in,
// read from their files' dynamic symbol tables: the program exports nothing
// of its own (the module takes what it shares with the program from the
// library both link), and every libcups function the plug-in imports is
// either one the module defines over a bounded connection, or one that works
// without the print service.

#include "DialogServiceCallLists.h"

#include <QLibraryInfo>
#include <QString>

#include <cups/cups.h>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Symbol {
    std::string name;
    bool defined = false;
    unsigned char binding = STB_LOCAL;
    // A library's data the linker placed in the executable (a copy relocation),
    // defined there so that the library and the program share one copy.
    bool copied = false;
};

// The relocation that copies a library's data into the executable, on this
// machine's kind.
#if defined(__x86_64__)
constexpr unsigned kCopyRelocation = R_X86_64_COPY;
#elif defined(__aarch64__)
constexpr unsigned kCopyRelocation = R_AARCH64_COPY;
#elif defined(__i386__)
constexpr unsigned kCopyRelocation = R_386_COPY;
#else
#error "the copy relocation of this machine's kind is not known here"
#endif

// The dynamic symbol table of an ELF file of this machine's kind; fails the
// test when the file cannot be read as one.
std::vector<Symbol> dynamicSymbols(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<Symbol> symbols;
    ElfW(Ehdr) header{};
    if (bytes.size() < sizeof header) {
        ADD_FAILURE() << path << ": not an ELF file (" << bytes.size() << " bytes)";
        return symbols;
    }
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_shentsize != sizeof(ElfW(Shdr))
        || header.e_shoff + std::uint64_t(header.e_shnum) * sizeof(ElfW(Shdr)) > bytes.size()) {
        ADD_FAILURE() << path << ": no section headers to read";
        return symbols;
    }
    auto section = [&](std::size_t index) {
        ElfW(Shdr) s{};
        std::memcpy(&s, bytes.data() + header.e_shoff + index * sizeof s, sizeof s);
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const ElfW(Shdr) table = section(i);
        if (table.sh_type != SHT_DYNSYM || table.sh_link >= header.e_shnum)
            continue;
        const ElfW(Shdr) names = section(table.sh_link);
        if (table.sh_offset + table.sh_size > bytes.size() || names.sh_offset + names.sh_size > bytes.size()
            || table.sh_entsize != sizeof(ElfW(Sym))) {
            ADD_FAILURE() << path << ": a dynamic symbol table past the file's end";
            return symbols;
        }
        std::set<std::size_t> copied;
        for (std::size_t r = 0; r < header.e_shnum; ++r) {
            const ElfW(Shdr) relocations = section(r);
            if (relocations.sh_type != SHT_RELA || relocations.sh_link != i
                || relocations.sh_entsize != sizeof(ElfW(Rela))
                || relocations.sh_offset + relocations.sh_size > bytes.size())
                continue;
            for (std::size_t k = 0; k < relocations.sh_size / sizeof(ElfW(Rela)); ++k) {
                ElfW(Rela) entry{};
                std::memcpy(&entry, bytes.data() + relocations.sh_offset + k * sizeof entry, sizeof entry);
                if (ELF64_R_TYPE(entry.r_info) == kCopyRelocation)
                    copied.insert(ELF64_R_SYM(entry.r_info));
            }
        }
        for (std::size_t k = 1; k < table.sh_size / sizeof(ElfW(Sym)); ++k) {
            ElfW(Sym) entry{};
            std::memcpy(&entry, bytes.data() + table.sh_offset + k * sizeof entry, sizeof entry);
            if (entry.st_name >= names.sh_size)
                continue;
            const char* name = bytes.data() + names.sh_offset + entry.st_name;
            symbols.push_back({std::string(name, strnlen(name, names.sh_size - entry.st_name)),
                               entry.st_shndx != SHN_UNDEF, static_cast<unsigned char>(ELF64_ST_BIND(entry.st_info)),
                               copied.contains(k)});
        }
    }
    if (symbols.empty())
        ADD_FAILURE() << path << ": no dynamic symbols";
    return symbols;
}

std::set<std::string> definedNames(const std::string& path)
{
    std::set<std::string> names;
    for (const Symbol& symbol : dynamicSymbols(path))
        if (symbol.defined)
            names.insert(symbol.name);
    return names;
}

std::string readable(const std::string& name)
{
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? name + " (" + demangled.get() + ")" : name;
}

// What an executable exports without exporting anything of its own: the
// marks the linker and the C runtime define, the libraries' data it holds
// copies of (Debian 13's toolchain makes copy relocations where Debian 12's
// reads through the global offset table), the sanitizers' runtime in their build, and the code of the C++ library's and Qt's templates and inline
// functions (vague linkage), which the linker exports because a library the
// program links has its own copy, so that the process uses one.
bool toolchains(const Symbol& symbol)
{
    static const std::set<std::string> marks = {"_edata",  "_end",        "__bss_start", "_IO_stdin_used",
                                                "_init",   "_fini",       "__data_start", "data_start",
                                                "__dso_handle", "__TMC_END__"};
    static const std::regex runtime("__(asan|lsan|ubsan|sanitizer)_.*");
    static const std::regex libraries("_Z(T[ISVT]|GV|TH|TW)?Z?N?[KVr]*(St|S[absdio]|[0-9]+(__gnu_cxx|__cxxabiv1|Q[A-Z]|Qt)).*");
    if (symbol.copied || marks.contains(symbol.name) || std::regex_match(symbol.name, runtime))
        return true;
    const bool vague = symbol.binding == STB_WEAK || symbol.binding == STB_GNU_UNIQUE;
    return vague && std::regex_match(symbol.name, libraries);
}

TEST(ProgramExports, NothingOfItsOwn)
{
    std::vector<std::string> own;
    for (const Symbol& symbol : dynamicSymbols(REPORTPRINT_PROGRAM))
        if (symbol.defined && !toolchains(symbol))
            own.push_back(readable(symbol.name));
    for (const std::string& name : own)
        ADD_FAILURE() << REPORTPRINT_PROGRAM << " exports " << name;
}

// The file of the library that holds libcups' functions in this process.
std::string libcupsFile()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&cupsGetOption), &info) == 0 || !info.dli_fname)
        return {};
    return info.dli_fname;
}

TEST(CupsPluginImports, EachCoveredOrLocal)
{
    const std::string plugin =
        QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/printsupport/libcupsprintersupport.so";
    const std::string cups = libcupsFile();
    ASSERT_FALSE(cups.empty()) << "libcups' file not found";
    const std::set<std::string> libcups = definedNames(cups);
    ASSERT_FALSE(libcups.empty());

    const auto in = [](const auto& list, const std::string& name) {
        return std::find(std::begin(list), std::end(list), name) != std::end(list);
    };
    std::vector<std::string> imports;
    std::vector<std::string> unbounded;
    for (const Symbol& symbol : dynamicSymbols(plugin)) {
        if (symbol.defined || !libcups.contains(symbol.name))
            continue;
        imports.push_back(symbol.name);
        if (!in(dialogcalls::kCovered, symbol.name) && !in(dialogcalls::kLocal, symbol.name)
            && !in(dialogcalls::kUnreached, symbol.name))
            unbounded.push_back(symbol.name);
    }
    EXPECT_FALSE(imports.empty()) << plugin << " imports nothing of " << cups;
    for (const std::string& name : unbounded)
        ADD_FAILURE() << plugin << " imports " << name << " from libcups, which is in no list of "
                      << "platform/print/CMakeLists.txt: a call that asks the print service belongs among "
                      << "DialogServiceCalls' (dialog_service_calls), one that does not among "
                      << "dialog_local_cups_calls";

    // The lists name libcups' functions, each once.
    std::set<std::string_view> listed;
    for (const std::span<const std::string_view> list :
         {std::span<const std::string_view>(dialogcalls::kCovered), std::span<const std::string_view>(dialogcalls::kLocal),
          std::span<const std::string_view>(dialogcalls::kUnreached)})
        for (std::string_view name : list) {
            EXPECT_TRUE(libcups.contains(std::string(name))) << name << " is no function of " << cups;
            EXPECT_TRUE(listed.insert(name).second) << name << " is listed twice";
        }
}

// The plug-in binds to the module's definitions of the calls that ask the
// service: the module exports each of them.
TEST(CupsPluginImports, CoveredByTheModule)
{
    const std::set<std::string> module = definedNames(REPORTPRINT_PRINT_MODULE_FILE);
    for (std::string_view name : dialogcalls::kCovered)
        EXPECT_TRUE(module.contains(std::string(name))) << REPORTPRINT_PRINT_MODULE_FILE << " does not export " << name;
}

} // namespace
