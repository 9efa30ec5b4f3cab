/*
 * Keeps one process-wide asker behind a mutex: Install swaps it, Ask copies it and calls the copy.
 */
#include "CupsLogin.h"

#include <mutex>
#include <utility>

namespace {

struct Installed {
    std::mutex mutex;
    CupsLogin::Asker asker;
};

// Installed during static initialisation by the printer, so kept in a function.
Installed& installed()
{
    static Installed one;
    return one;
}

} // namespace

CupsLogin::Asker CupsLogin::Install(Asker asker)
{
    Installed& slot = installed();
    const std::lock_guard<std::mutex> lock(slot.mutex);
    // Installing an empty asker makes Ask return false.
    return std::exchange(slot.asker, std::move(asker));
}

bool CupsLogin::Ask(const LoginQuestion& question, LoginAnswer& answer)
{
    // Called as a copy after unlocking: an asker that itself calls Install would otherwise
    // deadlock.
    Asker asker;
    {
        Installed& slot = installed();
        const std::lock_guard<std::mutex> lock(slot.mutex);
        asker = slot.asker;
    }
    return asker && asker(question, answer);
}
