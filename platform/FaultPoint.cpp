/*
 * Keeps the name of one armed point and a count of its hits; a point with that name raises on
 * every pass until failAt changes it.
 */
#include "FaultPoint.h"

#include "Exception.h"

#include <cstring>
#include <string>

namespace {
const char* failing = nullptr;
int failed = 0;
} // namespace

namespace faults {

void point(const char* name)
{
    if (failing && std::strcmp(failing, name) == 0) {
        ++failed;
        throw Exception(std::string("injected failure at ") + name);
    }
}

void failAt(const char* name)
{
    // Only the pointer is kept, so the string must outlive the arming.
    failing = name;
    failed = 0;
}

int failures() { return failed; }

} // namespace faults
