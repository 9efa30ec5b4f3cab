#pragma once

// libcups talks to the print service through the C library's recv, send and
// connect. The program defines those three itself and hands each call made
// on a thread to that thread's watch, if it has one and it watches the
// socket; every other call goes to the system's unchanged. They are defined
// in the library the program links ahead of the C library (or in a test's
// executable), not in the print module that holds libcups: libcups, loaded
// with the module after the start, binds to the first definition the process
// has, and the C library's would come before the module's.

#include <sys/socket.h>
#include <sys/types.h>

#include <cstddef>

class SocketWatch {
public:
    virtual ~SocketWatch() = default;

    // The socket calls of the thread this watch is current on.
    virtual bool Watches(int fd) const = 0;
    virtual ssize_t Received(int fd, void* buffer, std::size_t length, int flags) = 0;
    virtual ssize_t Sent(int fd, const void* buffer, std::size_t length, int flags) = 0;
    // No new connection is made on this thread.
    virtual bool RefusesConnections() const = 0;

    // The calling thread's watch; null for none.
    static SocketWatch* Current();
    static void SetCurrent(SocketWatch* watch);

    // The definitions the program's replace: the C library's, or a
    // sanitizer's in front of it.
    static ssize_t SystemRecv(int fd, void* buffer, std::size_t length, int flags);
    static ssize_t SystemSend(int fd, const void* buffer, std::size_t length, int flags);
};
