#pragma once

#include <string>

// A plain modal message box with the text (UTF-8, shown whole however long)
// and one OK button.
void ShowMessage(const std::string& text);

// The same from any thread, once no command runs: after the boxes of the one
// running now, if any.
void ShowMessageLater(const std::string& text);
