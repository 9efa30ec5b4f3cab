#pragma once

// What the print dialog says on standard error: on a Qt whose print dialog
// lacks a part the program relies on, kQtDialogLacks, the names missing
// (comma-separated), and kLeftAsQtDoesIt, on one line.

namespace messages {

inline constexpr char kQtDialogLacks[] = "reportprint: this Qt's print dialog has no ";
inline constexpr char kLeftAsQtDoesIt[] = "; what needs it is left as Qt does it";

} // namespace messages
