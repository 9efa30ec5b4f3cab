// The socket calls are defined here, not wrapped inline.
#undef _FORTIFY_SOURCE

#include "SocketWatch.h"

#include <dlfcn.h>

#include <cerrno>

namespace {

// Only the thread that makes a request reads its answer (libcups keeps a
// connection to the thread that uses it).
thread_local SocketWatch* current = nullptr;

using Recv = ssize_t (*)(int, void*, std::size_t, int);
using Send = ssize_t (*)(int, const void*, std::size_t, int);
using Connect = int (*)(int, const sockaddr*, socklen_t);

template <class Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

SocketWatch* watching(int fd)
{
    SocketWatch* watch = current;
    return watch && fd >= 0 && watch->Watches(fd) ? watch : nullptr;
}

} // namespace

SocketWatch* SocketWatch::Current() { return current; }

void SocketWatch::SetCurrent(SocketWatch* watch) { current = watch; }

ssize_t SocketWatch::SystemRecv(int fd, void* buffer, std::size_t length, int flags)
{
    static const Recv call = next<Recv>("recv");
    return call(fd, buffer, length, flags);
}

ssize_t SocketWatch::SystemSend(int fd, const void* buffer, std::size_t length, int flags)
{
    static const Send call = next<Send>("send");
    return call(fd, buffer, length, flags);
}

// With the C library's names, as libcups calls them.
extern "C" ssize_t recv(int fd, void* buffer, std::size_t length, int flags)
{
    if (SocketWatch* watch = watching(fd))
        return watch->Received(fd, buffer, length, flags);
    return SocketWatch::SystemRecv(fd, buffer, length, flags);
}

extern "C" ssize_t send(int fd, const void* buffer, std::size_t length, int flags)
{
    if (SocketWatch* watch = watching(fd))
        return watch->Sent(fd, buffer, length, flags);
    return SocketWatch::SystemSend(fd, buffer, length, flags);
}

extern "C" int connect(int fd, const sockaddr* address, socklen_t length)
{
    if (current && current->RefusesConnections()) {
        errno = ECONNREFUSED;
        return -1;
    }
    static const Connect call = next<Connect>("connect");
    return call(fd, address, length);
}
