#pragma once

// What "Psinter" tells the user after the document has ended (UTF-8).
inline constexpr char kPrintSucceeded[] = "인쇄성공";
inline constexpr char kPrintFailed[] = "인쇄실패";
