#pragma once

#include <functional>

// Waiting on a system service without freezing the windows: the work runs on
// a thread of its own while the windows keep painting, with a busy cursor and
// user input held off, so that no click is queued into a second command. What
// bounds the wait is the work's own (the print service's connection ends a
// request unanswered for its bound); once the program is asked to end, the
// wait hands the work its interrupt instead of waiting on.
class BusyWait {
public:
    // Runs work and returns when it has, rethrowing what it threw. When the
    // program is ending, interrupt (called on this thread) must make work
    // return soon. Without a toolkit, work runs here and then.
    static void Run(const std::function<void()>& work, const std::function<void()>& interrupt);

    // From the work of a wait: runs question on the UI thread, where input
    // is let through while it runs (it opens a modal window of its own), and
    // returns when it has, rethrowing what it threw. Called on the UI thread
    // itself, it runs question there and then.
    static void Ask(const std::function<void()>& question);

    // A wait is under way.
    static bool Active();

    // The program is ending: the wait under way, and every later one,
    // interrupts its work rather than waiting on.
    static void EndAll();
};
