#pragma once

// The CUPS back end of TPrinter: what the print service says about a
// destination, and the hand-over of a finished document. Every failure raises
// Exception with a Korean message that carries the service's own reason.

#include <string>
#include <vector>

struct PageSetup {
    // Media and its unprintable margins, in millimetres, as the portrait sheet.
    double widthMm = 0;
    double lengthMm = 0;
    double leftMm = 0;
    double bottomMm = 0;
    double rightMm = 0;
    double topMm = 0;
    bool landscape = false;
    int dpi = 0;
};

struct Destination {
    std::string name;
    PageSetup page;
};

namespace cups {

// Names of the installed destinations; empty when there are none or the service
// cannot be reached.
std::vector<std::string> destinationNames();

// The named destination, or the default one for an empty name, with its default
// page setup. Raises when it is missing, not accepting jobs, or the service is down.
Destination openDestination(const std::string& name);

// Submits one PDF document as a job; raises unless the service took all of it.
void submitPdf(const std::string& destination, const char* data, std::size_t size, int copies);

} // namespace cups
