#pragma once

// What the pictures and the clipboard tell the user (UTF-8). The README lists
// the clipboard's with an English translation.

#include <string>

namespace messages {

inline const std::string kClipboardUnusable = "클립보드를 사용할 수 없습니다.";
inline const std::string kNoPictureOnClipboard = "클립보드에 그림이 없습니다.";

// why is the decoder's own reason, in English as giflib gives its own.
inline std::string gifUnreadable(const std::string& why) { return "GIF 그림을 읽을 수 없습니다: " + why; }

} // namespace messages
