// A print's thread short of memory at its first call into libcups, where
// libcups makes its state for the thread: the print ends in an error the
// program shows, never in a crash.
#include "CupsConnection.h"
#include "Exception.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// The address space in use now, in bytes.
rlim_t addressSpaceInUse()
{
    unsigned long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// The blocks taken, chained through themselves; kept where the compiler must
// assume they are read, or it leaves the allocations out.
void* volatile taken = nullptr;

// Takes every block the allocator still gives, under a limit just above what
// is in use.
void exhaustMemory()
{
    const rlimit limit{addressSpaceInUse() + (16u << 20), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    for (std::size_t size = 1u << 20; size >= sizeof(void*); size /= 2) {
        while (void* block = std::malloc(size)) {
            *static_cast<void**>(block) = taken;
            taken = block;
        }
    }
}

} // namespace

// Memory is taken on the print's thread itself: a forked child keeps the
// arenas of its parent's threads, which another thread could still draw on.
TEST(ShortOfMemory, FirstServiceCallOfAThreadIsAnErrorNotACrash)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator ends the process when the address space runs out";
#endif
    // The child's status: 1 connected, 2 short of memory, 3 another error.
    EXPECT_EXIT(
        {
            int outcome = 0;
            std::thread print([&] {
                exhaustMemory();
                try {
                    CupsConnection connection;
                    connection.open();
                    outcome = 1;
                } catch (const std::bad_alloc&) {
                    outcome = 2;
                } catch (const Exception&) {
                    outcome = 3;
                }
            });
            print.join();
            std::_Exit(outcome);
        },
        ::testing::ExitedWithCode(2), "");
}
