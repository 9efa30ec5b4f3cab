#pragma once

// What the layer tells the user when the print service fails (UTF-8).
// docs/messages.md lists them with an English translation.

#include "CupsLimits.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace messages {

// Names and texts from the service are shown up to this many characters, so
// that no message is wider than a screen.
inline constexpr std::size_t kShownCharacters = 80;

// text cut to kShownCharacters characters, with an ellipsis where it was cut;
// a cut never splits a UTF-8 character.
inline std::string shown(const std::string& text)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue; // inside a character
        if (++characters > kShownCharacters)
            return text.substr(0, i) + "…";
    }
    return text;
}

inline const std::string kServiceNotRunning =
    "인쇄 서비스에 연결할 수 없습니다. 인쇄 서비스(CUPS)가 실행 중인지 확인하세요.";
inline const std::string kServiceNotAnswering =
    "인쇄 서비스가 응답하지 않습니다 (" + std::to_string(cupslimits::kAnswerSeconds) + "초 동안 기다렸습니다). 잠시 후 다시 시도하세요.";
inline const std::string kConnectionLost = "인쇄 서비스와의 연결이 끊어졌습니다.";
// An answer larger than any real one (a printer list, a description, a PPD, a job's).
inline const std::string kAnswerTooLarge = "인쇄 서비스의 응답이 너무 큽니다 ("
    + std::to_string(cupslimits::kMaxAnswerBytes / cupslimits::kMegabyte) + "MB가 넘습니다). 인쇄 서비스의 설정을 확인하세요.";
inline const std::string kNoPrinter = "설치된 프린터가 없습니다.";
inline const std::string kEnding = "프로그램을 끝내는 중이라 인쇄를 취소했습니다.";

inline std::string printerNotFound(const std::string& printer)
{
    return "프린터 '" + shown(printer) + "'을(를) 찾을 수 없습니다. 다른 프린터를 선택하세요.";
}

// A printer found on the network that the service cannot reach (it went away,
// or does not answer), or that is no longer announced.
inline std::string printerUnreachable(const std::string& printer)
{
    return "프린터 '" + shown(printer) + "'에 연결할 수 없습니다. 프린터가 켜져 있고 네트워크에 연결되어 있는지 확인하세요.";
}

inline std::string printerNotAccepting(const std::string& printer, const std::string& reason)
{
    return "프린터 '" + shown(printer) + "'이(가) 인쇄 작업을 받지 않습니다" + (reason.empty() ? "." : ": " + shown(reason));
}

inline std::string paperNotKnown(const std::string& printer, const std::string& media)
{
    return "프린터 '" + shown(printer) + "'의 용지 '" + shown(media) + "'을(를) 알 수 없습니다.";
}

inline std::string refused(const std::string& reason)
{
    return "인쇄 서비스가 요청을 거부했습니다" + (reason.empty() ? "." : ": " + shown(reason));
}

// A request libcups would not send, on this side (a printer's address or
// description it cannot use, a value it cannot encode), in libcups' words.
inline std::string refusedHere(const std::string& words)
{
    return "이 컴퓨터의 인쇄 라이브러리가 프린터 정보나 요청을 받아들이지 않아 인쇄 서비스에 요청을 보내지 못했습니다"
        + (words.empty() ? "." : ": " + shown(words));
}

// A document that did not reach the service, and why.
inline std::string jobNotSent(const std::string& why) { return "인쇄 작업을 보낼 수 없습니다: " + why; }

// A service that wants a login: the login window's texts, and what a print
// says when the person gave none.
inline const std::string kLoginTitle = "인쇄 서비스 로그인";
inline const std::string kLoginUser = "사용자 이름:";
inline const std::string kLoginPassword = "암호:";
inline const std::string kLoginOk = "확인";
inline const std::string kLoginCancel = "취소";
inline const std::string kLoginRefused = "사용자 이름이나 암호가 틀렸습니다. 다시 입력하세요.";
inline const std::string kLoginCancelled = "인쇄 서비스가 요구한 로그인을 받지 못해 인쇄를 취소했습니다.";

inline std::string loginPrompt(const std::string& server)
{
    return "인쇄 서비스 '" + shown(server) + "'에 인쇄하려면 로그인해야 합니다.";
}

// Paper and destinations that cannot be real, found before any job is made.
inline const std::string kNoDestinationName = "프린터 이름이 비어 있습니다. 다른 프린터를 선택하세요.";

inline std::string paperNotReal(const std::string& printer, const std::string& paper)
{
    return "프린터 '" + shown(printer) + "'의 용지 크기 '" + shown(paper) + "'은(는) 있을 수 없는 크기입니다.";
}

inline std::string noPrintableArea(const std::string& printer, const std::string& paper)
{
    return "프린터 '" + shown(printer) + "'의 용지 '" + shown(paper) + "'에는 인쇄할 수 있는 영역이 없습니다 (여백이 용지보다 큽니다).";
}

inline std::string noCustomSizes(const std::string& printer)
{
    return "프린터 '" + shown(printer) + "'은(는) 사용자 지정 크기의 용지를 받지 않습니다.";
}

// The range in millimetres, width by length, smallest to largest.
inline std::string customSizeOutOfRange(const std::string& printer, const std::string& paper,
                                        const std::string& range)
{
    return "프린터 '" + shown(printer) + "'은(는) 용지 크기 '" + shown(paper) + "'을(를) 받지 않습니다 (받는 크기: "
        + range + ").";
}

// A printer's or a job's state reason (an IPP keyword, with or without its
// -error, -warning or -report ending) in words a user understands; "" for one that
// has none here, which is then not shown: its keyword means nothing to a user.
inline std::string reasonWords(std::string_view reason)
{
    static constexpr std::pair<std::string_view, std::string_view> words[] = {
        {"media-jam", "용지 걸림"},
        {"media-empty", "용지 없음"},
        {"media-needed", "용지 없음"},
        {"media-low", "용지 부족"},
        {"input-tray-missing", "용지함 없음"},
        {"output-area-full", "출력 용지함 가득 참"},
        {"door-open", "프린터 문 열림"},
        {"cover-open", "프린터 덮개 열림"},
        {"interlock-open", "프린터 덮개 열림"},
        {"toner-empty", "토너 없음"},
        {"toner-low", "토너 부족"},
        {"marker-supply-empty", "잉크 또는 토너 없음"},
        {"marker-supply-low", "잉크 또는 토너 부족"},
        {"offline", "프린터가 꺼져 있거나 연결되어 있지 않음"},
        {"shutdown", "프린터가 꺼져 있거나 연결되어 있지 않음"},
        {"timed-out", "프린터가 응답하지 않음"},
        {"spool-area-full", "인쇄 서비스의 저장 공간 부족"},
        {"job-canceled-at-device", "프린터에서 취소됨"},
        {"job-canceled-by-user", "사용자가 취소함"},
        {"job-canceled-by-operator", "관리자가 취소함"},
        {"document-format-error", "인쇄할 수 없는 문서"},
        {"document-unprintable-error", "인쇄할 수 없는 문서"},
        {"unsupported-document-format", "인쇄할 수 없는 문서"},
    };
    const auto lookup = [](std::string_view keyword) -> std::string {
        for (const auto& [known, text] : words)
            if (known == keyword)
                return std::string(text);
        return "";
    };
    if (std::string text = lookup(reason); !text.empty())
        return text;
    for (std::string_view ending : {"-error", "-warning", "-report"})
        if (reason.size() > ending.size() && reason.ends_with(ending))
            return lookup(reason.substr(0, reason.size() - ending.size()));
    return "";
}

// What became of a job the service had taken, in the printer's own words.
inline std::string jobAborted(const std::string& printer, const std::string& words)
{
    return "프린터 '" + shown(printer) + "'에서 인쇄하지 못했습니다" + (words.empty() ? "." : ": " + shown(words));
}

inline std::string jobCancelled(const std::string& printer, const std::string& words)
{
    return "프린터 '" + shown(printer) + "'에서 인쇄 작업이 취소되었습니다" + (words.empty() ? "." : ": " + shown(words));
}

inline std::string jobStopped(const std::string& printer, const std::string& words)
{
    return "프린터 '" + shown(printer) + "'에서 인쇄 작업이 멈췄습니다" + (words.empty() ? "." : ": " + shown(words));
}

inline std::string printerStopped(const std::string& printer, const std::string& words)
{
    return "프린터 '" + shown(printer) + "'이(가) 멈춰 있어 인쇄 작업이 기다리고 있습니다"
        + (words.empty() ? "." : ": " + shown(words));
}

} // namespace messages
