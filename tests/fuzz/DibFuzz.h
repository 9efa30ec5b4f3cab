#pragma once

#include <cstddef>
#include <cstdint>

// One case of the DIB fuzz target; also replayed by the regression tests.
void runDibCase(const std::uint8_t* data, std::size_t size);
