#pragma once

// What the layer tells the user when the print service fails (UTF-8). The
// README lists them with an English translation.

#include <string>

namespace messages {

inline const std::string kServiceNotRunning =
    "인쇄 서비스에 연결할 수 없습니다. 인쇄 서비스(CUPS)가 실행 중인지 확인하세요.";
inline const std::string kServiceNotAnswering =
    "인쇄 서비스가 응답하지 않습니다 (10초 동안 기다렸습니다). 잠시 후 다시 시도하세요.";
inline const std::string kConnectionLost = "인쇄 서비스와의 연결이 끊어졌습니다.";
// An answer larger than any real one (a printer list, a description, a PPD).
inline const std::string kAnswerTooLarge = "인쇄 서비스의 응답이 너무 큽니다 (8MB가 넘습니다). 인쇄 서비스의 설정을 확인하세요.";
inline const std::string kNoPrinter = "설치된 프린터가 없습니다.";
inline const std::string kEnding = "프로그램을 끝내는 중이라 인쇄를 취소했습니다.";

inline std::string printerNotFound(const std::string& printer)
{
    return "프린터 '" + printer + "'을(를) 찾을 수 없습니다. 다른 프린터를 선택하세요.";
}

inline std::string printerNotAccepting(const std::string& printer, const std::string& reason)
{
    return "프린터 '" + printer + "'이(가) 인쇄 작업을 받지 않습니다" + (reason.empty() ? "." : ": " + reason);
}

inline std::string paperNotKnown(const std::string& printer, const std::string& media)
{
    return "프린터 '" + printer + "'의 용지 '" + media + "'을(를) 알 수 없습니다.";
}

inline std::string refused(const std::string& reason)
{
    return "인쇄 서비스가 요청을 거부했습니다" + (reason.empty() ? "." : ": " + reason);
}

// A document that did not reach the service, and why.
inline std::string jobNotSent(const std::string& why) { return "인쇄 작업을 보낼 수 없습니다: " + why; }

} // namespace messages
