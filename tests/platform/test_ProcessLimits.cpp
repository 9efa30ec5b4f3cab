// The room kept for an error box, alone: kept once however often it is asked
// for, given back whole; and a program that cannot keep it does not start.
#include "ProcessLimits.h"

#include "AddressSpace.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Mappings of the reserve's size that can be neither read nor written.
int reservesMapped()
{
    std::ifstream maps("/proc/self/maps");
    int found = 0;
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions;
        fields >> range >> permissions;
        const std::size_t dash = range.find('-');
        const unsigned long from = std::stoul(range.substr(0, dash), nullptr, 16);
        const unsigned long to = std::stoul(range.substr(dash + 1), nullptr, 16);
        if (permissions == "---p" && to - from == processlimits::kReserveBytes)
            ++found;
    }
    return found;
}


} // namespace

TEST(ProcessLimits, ReserveIsKeptOnceAndGivenBackWhole)
{
    const int before = reservesMapped();
    processlimits::KeepReserve();
    EXPECT_EQ(reservesMapped(), before + 1);
    processlimits::KeepReserve();
    processlimits::KeepReserveToStart();
    EXPECT_EQ(reservesMapped(), before + 1);
    processlimits::ReleaseReserve();
    EXPECT_EQ(reservesMapped(), before);
    processlimits::ReleaseReserve();
    EXPECT_EQ(reservesMapped(), before);
}

// Room for the stack to grow, and less than the reserve.
constexpr rlim_t kLeeway = 8 << 20;
static_assert(kLeeway < processlimits::kReserveBytes);

TEST(ProcessLimits, WithoutRoomForTheReserveTheProgramDoesNotStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const rlim_t limit = addressSpace() + kLeeway;
            struct rlimit room {};
            room.rlim_cur = room.rlim_max = limit;
            setrlimit(RLIMIT_AS, &room);
            processlimits::KeepReserveToStart();
            std::exit(0);
        },
        testing::ExitedWithCode(1), "^reportprint: not enough memory to start\n$");
}

// Short of room for the toolkit's start, the program does not try it; with
// the room, it goes on.
class RoomToStartToolkit : public testing::TestWithParam<bool> {};

TEST_P(RoomToStartToolkit, IsThereOrTheProgramDoesNotStart)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const bool roomy = GetParam();
    EXPECT_EXIT(
        {
            const rlim_t limit
                = addressSpace() + kLeeway + (roomy ? processlimits::kToolkitStartBytes : kLeeway);
            struct rlimit room {};
            room.rlim_cur = room.rlim_max = limit;
            setrlimit(RLIMIT_AS, &room);
            processlimits::EnsureRoomToStartToolkit();
            std::exit(0);
        },
        testing::ExitedWithCode(roomy ? 0 : 1), roomy ? "^$" : "^reportprint: not enough memory to start\n$");
}

INSTANTIATE_TEST_SUITE_P(ProcessLimits, RoomToStartToolkit, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Roomy" : "Short"; });
