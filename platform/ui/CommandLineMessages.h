#pragma once

// What the program says on the command line (reportprint(1) shows the same).
// REPORTPRINT_VERSION is the project's one version, given by the build.

#include <string>

namespace messages {

inline const std::string kUsage =
    "Usage: reportprint [OPTION]...\n"
    "Prints the one-page patient measurement report from its control window.\n"
    "\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "The toolkit's own options work too: -platform NAME, -display DISPLAY,\n"
    "-style NAME and the others of Qt. See reportprint(1).\n";
inline const std::string kVersion = "reportprint " REPORTPRINT_VERSION "\n";
// Followed by the argument as given, quoted, and kSeeHelp.
inline const std::string kUnknownOption = "reportprint: unknown option ";
inline const std::string kUnexpectedArgument = "reportprint: unexpected argument ";
inline const std::string kMissingValue = "reportprint: missing value after ";
inline const std::string kSeeHelp = " (see reportprint --help)\n";
inline const std::string kCannotWrite = "reportprint: cannot write to standard output\n";

} // namespace messages
