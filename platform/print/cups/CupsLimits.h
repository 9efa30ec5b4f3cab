#pragma once

// The bounds every room of the CUPS back end keeps on the print service, and
// that its messages name.

#include <cstddef>

namespace cupslimits {

// How long the service has to answer one request.
inline constexpr int kAnswerSeconds = 10;

// Larger than any printer list, description, PPD or job answer a real service sends.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t(8) << 20;
// The messages say it in whole megabytes.
inline constexpr std::size_t kMegabyte = std::size_t(1) << 20;
static_assert(kMaxAnswerBytes % kMegabyte == 0);

// No paper is larger than this; a description that says otherwise cannot be real.
inline constexpr double kLargestSheetMm = 5000;
// A page needs at least this much printable width and length to show anything.
inline constexpr double kSmallestPrintableMm = 1;

} // namespace cupslimits
