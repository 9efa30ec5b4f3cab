// The print module loaded from its file, where the build or the installation
// put it: beside the program, or in the program's own library folder.

#include "Exception.h"
#include "PrintModuleSource_p.h"
#include "PrinterMessages.h"

#include <dlfcn.h>
#include <unistd.h>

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
