// The print module loaded from its file, where the build or the installation
// put it: beside the program, or in the program's own library folder.

#include "Exception.h"
#include "PrintModuleSource_p.h"
#include "PrinterMessages.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The folder of the running program, from the kernel: the module is never
// looked for anywhere the environment or the working folder could name.
fs::path programFolder()
{
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : program.parent_path();
}

// A file cut short (a full disk, a broken copy) still opens: the loader maps
// its parts as the headers say, and the first touch of a part past the end
// kills the process with SIGBUS. So the parts the loader maps are checked to
// lie within the file first. Empty when they do, or when the file is no ELF
// file of this machine's kind (the loader then says what is wrong with it).
std::string cutShort(const fs::path& place)
{
    constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    const int file = open(place.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return {};
    struct stat status {};
    ElfW(Ehdr) header{};
    std::string reason;
    if (fstat(file, &status) == 0 && pread(file, &header, sizeof header, 0) == ssize_t(sizeof header)
        && std::equal(header.e_ident, header.e_ident + SELFMAG, ELFMAG) && header.e_ident[EI_CLASS] == kClass
        && header.e_phentsize == sizeof(ElfW(Phdr))) {
        const auto size = std::uint64_t(status.st_size);
        std::uint64_t needed = std::uint64_t(header.e_phoff) + std::uint64_t(header.e_phnum) * sizeof(ElfW(Phdr));
        for (ElfW(Half) i = 0; i < header.e_phnum && needed <= size; ++i) {
            ElfW(Phdr) part{};
            if (pread(file, &part, sizeof part, off_t(header.e_phoff + i * sizeof part)) != ssize_t(sizeof part))
                break;
            if (part.p_type == PT_LOAD)
                needed = std::max(needed, std::uint64_t(part.p_offset) + part.p_filesz);
        }
        if (needed > size)
            reason = place.string() + ": cut short (" + std::to_string(size) + " of at least " + std::to_string(needed)
                + " bytes)";
    }
    close(file);
    return reason;
}

} // namespace

PrintModule& printmodule::Load()
{
    const fs::path folder = programFolder();
    const fs::path places[] = {folder / REPORTPRINT_PRINT_MODULE,
                               (folder / REPORTPRINT_PRINT_MODULE_FROM_PROGRAM / REPORTPRINT_PRINT_MODULE).lexically_normal()};
    std::string reason = places[1].string() + ": no such file";
    for (const fs::path& place : places) {
        std::error_code error;
        if (folder.empty() || !fs::exists(place, error))
            continue;
        // Global: Qt's CUPS plug-in, loaded later, must bind to the module's
        // definitions of the libcups calls it makes (DialogServiceCalls.h).
        // Never closed: the printer and its threads live until the end.
        if (reason = cutShort(place); !reason.empty())
            break;
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!module) {
            reason = dlerror();
            break;
        }
        const auto entry = reinterpret_cast<Entry>(dlsym(module, kEntry));
        if (!entry) {
            reason = place.string() + ": no " + kEntry;
            break;
        }
        return *entry();
    }
    throw Exception(messages::printModuleUnusable(reason));
}
