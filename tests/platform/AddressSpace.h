#pragma once

#include <sys/resource.h>

#include <fstream>
#include <string>

// Address space the process holds now (VmSize).
inline rlim_t addressSpace()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:"))
            return std::stoul(line.substr(7)) * 1024;
    return 0;
}
