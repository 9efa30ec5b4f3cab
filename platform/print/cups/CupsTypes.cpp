/*
 * Converts printer names and orientations between text and values, and checks that a page can be
 * laid out on its paper. The conversions reject no text; only requireReal raises, on the size
 * first and then on the margins.
 */
#include "CupsTypes.h"

#include "CupsLimits.h"
#include "Exception.h"
#include "PrintServiceMessages.h"

#include <cstdio>

using cupslimits::kLargestSheetMm;
using cupslimits::kSmallestPrintableMm;

PrinterName PrinterName::parse(std::string_view text)
{
    const std::size_t slash = text.find('/');
    // Without this case, substr(slash + 1) would wrap round to 0 and give the whole name as the
    // instance too.
    if (slash == std::string_view::npos)
        return {std::string(text), {}};
    // Later slashes stay in the instance: "a/b/c" gives "a" and "b/c".
    return {std::string(text.substr(0, slash)), std::string(text.substr(slash + 1))};
}

std::string PrinterName::text() const { return instance.empty() ? name : name + "/" + instance; }

Orientation orientationOf(std::string_view value)
{
    if (value == "4" || value == "landscape")
        return Orientation::Landscape;
    if (value == "5" || value == "reverse-landscape")
        return Orientation::ReverseLandscape;
    if (value == "6" || value == "reverse-portrait")
        return Orientation::ReversePortrait;
    // "3" ends here too, as does a value in other letter case, such as "Landscape".
    return Orientation::Portrait;
}

// The enumerators carry the IPP numbers, so Landscape gives "4".
std::string optionValue(Orientation orientation) { return std::to_string(int(orientation)); }

void PageSetup::requireReal(const std::string& printer) const
{
    std::string paper = media;
    // A paper without a name is shown in the message by its size, such as "100x150 mm".
    if (paper.empty()) {
        char size[96] = "";
        std::snprintf(size, sizeof size, "%gx%g mm", widthMm, lengthMm);
        paper = size;
    }
    // Written so that a size that is not a number fails too.
    if (!(widthMm > 0 && lengthMm > 0 && widthMm <= kLargestSheetMm && lengthMm <= kLargestSheetMm))
        throw Exception(messages::paperNotReal(printer, paper));
    // Each margin is checked by itself, since a negative one would add to the printable size: 100
    // wide with left -10 would count as 110.
    if (!(leftMm >= 0 && rightMm >= 0 && topMm >= 0 && bottomMm >= 0
          && widthMm - leftMm - rightMm >= kSmallestPrintableMm
          && lengthMm - topMm - bottomMm >= kSmallestPrintableMm))
        throw Exception(messages::noPrintableArea(printer, paper));
}
