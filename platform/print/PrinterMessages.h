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

// The print module could not be loaded (a broken installation); why is the
// system loader's reason, in English as it gives it.
inline std::string printModuleUnusable(const std::string& why) { return "인쇄 기능을 불러올 수 없습니다: " + why; }

} // namespace messages
