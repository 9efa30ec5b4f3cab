#pragma once

#include <QtGlobal>

#include <thread>

// Guards the toolkit's start, from its making to its end. Meanwhile what Qt
// says is held back: when it cannot connect to a display it ends the process,
// and then one line on stderr says why instead (status 1). The end hands what
// was held to the message handler there was before. Meanwhile too a thread
// reads the system's font configuration, joined at the end, before any window
// is built.
//
// For the process's whole life from the first guard on: memory that cannot
// be had in a thread of the toolkit's own ends the program with one line,
// not with an abort and a core dump.
class StartupGuard {
public:
    StartupGuard();
    ~StartupGuard();
    StartupGuard(const StartupGuard&) = delete;
    StartupGuard& operator=(const StartupGuard&) = delete;

private:
    QtMessageHandler previous_;
    std::jthread fontConfiguration_;
};
