#pragma once

#include <cstddef>

// What the process keeps so that it never runs short where it cannot say so.
// Set once, before the toolkit starts: the allocator's policy. Kept from
// start to end: room for an error box (address space only, lent to the box
// while it shows), and the threads of Qt's global pool, where Qt 6.4 shares
// its drawing out, all started at once and let go only at the end
// (EndDrawingThreads). Where one cannot be had the program ends with one line
// on stderr and status 1: at start, or (EndShortOfMemory) where memory ran
// short and no window can tell.
namespace processlimits {

inline constexpr std::size_t kReserveBytes = 64 << 20;
inline constexpr int kMostPoolThreads = 4;
// The address space the toolkit's start takes: its libraries and plug-ins, its
// threads' stacks (measured: 26 MB with Qt 6.4), with room to spare.
inline constexpr std::size_t kToolkitStartBytes = 48 << 20;
// How long the end of the program waits for threads to be gone, each time.
inline constexpr int kThreadsEndMilliseconds = 2000;

// The allocator keeps large buffers for reuse and one arena for every thread.
void SetMemoryPolicy();

// The room for an error box: kept (again), lent out. Keep fails silently;
// KeepToStart ends the program when it fails.
void KeepReserve();
void KeepReserveToStart();
void ReleaseReserve();

// Ends the program, as KeepReserveToStart does, unless the toolkit's start has
// room: short of it Qt fails where it cannot tell why (a platform plug-in it
// could not map, taken for a display that is not there; its event reader
// thread not started, a window that never paints).
void EnsureRoomToStartToolkit();

// Starts every thread of Qt's global pool (at most kMostPoolThreads), and lets
// it start no more; ends the program when not all could be had.
void StartDrawingThreads();

// Ends those threads and returns once the system has let each go (or past
// kThreadsEndMilliseconds), so that none is still ending when the process does.
// Once the toolkit is gone; the pools start threads afresh if given work again.
void EndDrawingThreads();

// Some threads the toolkit ends only in its own exit code, after main has
// returned (Qt's D-Bus thread, which the platform theme and the accessibility
// bridge start), and their end then ran on beside the leak check at exit.
// Await registers, before the toolkit starts, a wait at exit for the threads
// Note lists once the toolkit has gone: each to be gone, or
// kThreadsEndMilliseconds.
void AwaitLastThreadsAtExit();
void NoteLastThreads();

[[noreturn]] void EndShortOfMemory(const char* what);

} // namespace processlimits
