#pragma once

// What the printer tells the user when a document cannot be drawn, or is
// used out of turn (UTF-8).

#include <string>

namespace messages {

inline const std::string kDocumentNotStarted = "인쇄 문서를 시작할 수 없습니다.";
inline const std::string kDocumentNotEnded = "인쇄 문서를 마칠 수 없습니다.";
inline const std::string kAlreadyPrinting = "이미 인쇄 중입니다.";

// operation is the call made out of turn ("EndDoc", "Canvas"...).
inline std::string notPrinting(const std::string& operation) { return "인쇄 중이 아닙니다 (" + operation + ")."; }

} // namespace messages
