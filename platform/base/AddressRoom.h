#pragma once

#include <sys/mman.h>

#include <cstddef>

// Whether this much address space could be had now; none of it is kept. Qt's
// drawing does not survive running short of memory (it crashes where an image
// it converts on the way cannot be had), so what draws asks first.
inline bool roomFor(std::size_t bytes)
{
    void* room = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return false;
    munmap(room, bytes);
    return true;
}
