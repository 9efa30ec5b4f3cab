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

// What became of a job the service had taken, in the printer's own words.
inline std::string jobAborted(const std::string& printer, const std::string& words)
{
    return "프린터 '" + printer + "'에서 인쇄하지 못했습니다" + (words.empty() ? "." : ": " + words);
}

inline std::string jobCancelled(const std::string& printer, const std::string& words)
{
    return "프린터 '" + printer + "'에서 인쇄 작업이 취소되었습니다" + (words.empty() ? "." : ": " + words);
}

inline std::string jobStopped(const std::string& printer, const std::string& words)
{
    return "프린터 '" + printer + "'에서 인쇄 작업이 멈췄습니다" + (words.empty() ? "." : ": " + words);
}

inline std::string printerStopped(const std::string& printer, const std::string& words)
{
    return "프린터 '" + printer + "'이(가) 멈춰 있어 인쇄 작업이 기다리고 있습니다"
        + (words.empty() ? "." : ": " + words);
}

} // namespace messages
