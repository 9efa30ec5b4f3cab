#pragma once

// What the application itself tells the user (UTF-8): the box for an error
// that names nothing of its own, and the lines on stderr where no window can
// say it (no display, or the program ending for want of memory, threads or
// an answer). Each line starts with the program's name, as on the command line.

namespace messages {

inline constexpr char kUnknownError[] = "알 수 없는 오류가 발생했습니다.";

inline constexpr char kNoMemoryToStart[] = "reportprint: not enough memory to start\n";
inline constexpr char kNoDrawingThreads[] = "reportprint: not enough resources to start (no threads for drawing)\n";
inline constexpr char kNotAnswering[] = "reportprint: not answering; ended\n";
inline constexpr char kNoThreadToGoOn[] = "reportprint: not answering (no thread could be had for drawing); ended\n";
// Followed by what was going on, in parentheses: one of the two below, or the
// text of the error that was to be shown.
inline constexpr char kOutOfMemory[] = "reportprint: out of memory; ending";
inline constexpr char kInToolkitThread[] = "in a thread of the toolkit";
inline constexpr char kInEventHandler[] = "while handling an event";
// Followed by why, in parentheses: kNoDisplaySet, or what the toolkit said.
inline constexpr char kNoDisplay[] = "reportprint: no display to show the window on";
inline constexpr char kNoDisplaySet[] = "neither DISPLAY nor WAYLAND_DISPLAY is set";

} // namespace messages
