#pragma once

// Qt's print dialog asks libcups for the printer list, each printer's
// description and its PPD on the UI thread, over libcups' default connection,
// which nothing bounds: a frozen service froze the dialog and the windows with
// it, and a huge answer was read for as long as it took. So the program defines
// those few libcups calls itself (exported from the print module, so that Qt's
// plug-in binds to them). On the UI thread they ask the service on a bounded
// connection of their own, off the UI thread while the windows paint, and take
// an answer larger than any real one (counted as it arrives) for a failure;
// Qt then sees no printer or no PPD, which it copes with. On any other thread
// they are libcups' own. Which calls these are, beside the plug-in's other
// libcups imports, is listed once in platform/print/CMakeLists.txt
// (DialogServiceCallLists.h), against which a test reads the plug-in's file.

#include <string>

class DialogServiceCalls {
public:
    // The service is asked again from now on, the earlier failure forgotten.
    static void Reset();
    // What failed since Reset, in the user's words; empty when nothing did.
    // After a failure the calls answer nothing at once, without asking.
    static const std::string& Failure();
};
