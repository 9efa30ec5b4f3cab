/*
 * Loads the print module once, at the first Get from whichever thread, and runs the setups
 * registered before then. The loading mutex guards the load and the list; the atomic pointer lets
 * later calls skip the lock.
 */
#include "PrintModule.h"

#include "PrintModuleSource_p.h"
#include "TPrinter.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace {

std::mutex loading;
std::atomic<PrintModule*> loaded{nullptr};
std::vector<std::function<void(PrintModule&)>> setups;

} // namespace

PrintModule& PrintModule::Get()
{
    if (PrintModule* module = loaded.load(std::memory_order_acquire))
        return *module;
    const std::lock_guard lock(loading);
    // Another thread may have finished loading while this one waited for the lock.
    if (PrintModule* module = loaded.load(std::memory_order_acquire))
        return *module;
    // If this throws, loaded stays null and the setups stay listed for the next try.
    PrintModule& module = printmodule::Load();
    // Before the setups, which use the printer themselves.
    loaded.store(&module, std::memory_order_release);
    for (const auto& setup : std::exchange(setups, {}))
        setup(module);
    return module;
}

bool PrintModule::Loaded() { return loaded.load(std::memory_order_acquire) != nullptr; }

void PrintModule::AtLoad(std::function<void(PrintModule&)> setup)
{
    {
        const std::lock_guard lock(loading);
        if (!Loaded()) {
            setups.push_back(std::move(setup));
            return;
        }
    }
    // Run after the lock is released.
    setup(Get());
}

TPrinter* Printer() { return PrintModule::Get().Printer(); }
