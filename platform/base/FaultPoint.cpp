#include "FaultPoint.h"

#include <atomic>

// Reached from the thread a command waits on the print service in, too.
namespace {
std::atomic<int> failing{-1};
std::atomic<int> countdown{0};
std::atomic<int> failed{0};
} // namespace

namespace faults {

bool fails(Point point)
{
    if (failing.load() != int(point))
        return false;
    if (--countdown != 0)
        return false;
    failing = -1;
    ++failed;
    return true;
}

const PointInfo& info(Point point) { return kPoints[int(point)]; }

void failAt(Point point, int nth)
{
    failed = 0;
    countdown = nth;
    failing = int(point);
}

void failAt()
{
    failing = -1;
    failed = 0;
}

int failures() { return failed; }

} // namespace faults
