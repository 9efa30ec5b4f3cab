#pragma once

#include <cstddef>

// What the process keeps so that it never runs short where it cannot say so.
// Set once, before the toolkit starts: the allocator's policy. Kept from
// start to end: room for an error box (address space only, lent to the box
// while it shows), and the threads Qt's drawing shares its work out to, all
// started at once and let go only at the end (EndDrawingThreads). Where one cannot be had the program ends
// with one line on stderr and status 1: at start, or (EndShortOfMemory) where
// memory ran short and no window can tell.
namespace processlimits {

inline constexpr std::size_t kReserveBytes = 64 << 20;
inline constexpr int kMostPoolThreads = 4;
// How long the end of the program waits for the pools' threads to be gone.
inline constexpr int kPoolEndMilliseconds = 2000;

// The allocator keeps large buffers for reuse and one arena for every thread.
void SetMemoryPolicy();

// The room for an error box: kept (again), lent out. Keep fails silently;
// KeepToStart ends the program when it fails.
void KeepReserve();
void KeepReserveToStart();
void ReleaseReserve();

// Starts every thread of every pool Qt's drawing uses (at most
// kMostPoolThreads each), and lets those pools start no more; ends the program
// when not all could be had.
void StartDrawingThreads();

// Ends those threads and returns once the system has let each go (or past
// kPoolEndMilliseconds), so that none is still ending when the process does.
// Once the toolkit is gone; the pools start threads afresh if given work again.
void EndDrawingThreads();

[[noreturn]] void EndShortOfMemory(const char* what);

} // namespace processlimits
