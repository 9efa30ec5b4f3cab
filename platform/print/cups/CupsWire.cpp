// The socket calls are defined here, not wrapped inline.
#undef _FORTIFY_SOURCE

#include "CupsWire.h"

#include <dlfcn.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>

namespace {

// Only the thread that makes a request reads its answer (libcups keeps a
// connection to the thread that uses it).
thread_local CupsWire* watched = nullptr;

using Recv = ssize_t (*)(int, void*, std::size_t, int);
using Send = ssize_t (*)(int, const void*, std::size_t, int);
using Connect = int (*)(int, const sockaddr*, socklen_t);

// The definitions these replace: the C library's, or a sanitizer's in front of it.
template <class Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

Recv systemRecv()
{
    static const Recv call = next<Recv>("recv");
    return call;
}

Send systemSend()
{
    static const Send call = next<Send>("send");
    return call;
}

Connect systemConnect()
{
    static const Connect call = next<Connect>("connect");
    return call;
}

// What libcups makes of a refused read or write: a failed call of the connection.
ssize_t refuse()
{
    errno = EMSGSIZE;
    return -1;
}

} // namespace

CupsWire::Watch::Watch(CupsWire& wire, http_t* http) : previous_(watched)
{
    wire.http_ = http;
    wire.sent_ = false;
    wire.answerBytes_ = 0;
    watched = &wire;
}

CupsWire::Watch::~Watch() { watched = previous_; }

CupsWire* CupsWire::watching(int fd)
{
    CupsWire* wire = watched;
    return wire && wire->http_ && fd >= 0 && httpGetFd(wire->http_) == fd ? wire : nullptr;
}

void CupsWire::trip(int fd)
{
    tooLarge_ = true;
    // What libcups retries on a new socket is refused the same way; the old
    // one is closed both ways, so that nothing more of the answer comes.
    ::shutdown(fd, SHUT_RDWR);
    tripped_(context_);
}

ssize_t CupsWire::received(int fd, void* buffer, std::size_t length, int flags)
{
    if (tooLarge_)
        return refuse();
    // Once the head has come, libcups knows the length the answer declares
    // (a chunk's, for a chunked one; INT_MAX for one that ends with the connection).
    const off_t declared = httpGetRemaining(http_);
    if (declared > off_t(kMaxAnswerBytes) && declared < INT_MAX) {
        trip(fd);
        return refuse();
    }
    const ssize_t got = systemRecv()(fd, buffer, length, flags);
    // A peek is read again for real.
    if (got <= 0 || (flags & MSG_PEEK))
        return got;
    answerBytes_ += std::size_t(got);
    if (answerBytes_ > kMaxAnswerBytes) {
        trip(fd);
        return refuse();
    }
    return got;
}

ssize_t CupsWire::sent(int fd, const void* buffer, std::size_t length, int flags)
{
    if (tooLarge_)
        return refuse();
    const ssize_t put = systemSend()(fd, buffer, length, flags);
    if (put > 0) {
        // What comes next is the answer to this.
        sent_ = true;
        answerBytes_ = 0;
    }
    return put;
}

// With the C library's names, as libcups calls them.
extern "C" ssize_t recv(int fd, void* buffer, std::size_t length, int flags)
{
    if (CupsWire* wire = CupsWire::watching(fd))
        return wire->received(fd, buffer, length, flags);
    return systemRecv()(fd, buffer, length, flags);
}

extern "C" ssize_t send(int fd, const void* buffer, std::size_t length, int flags)
{
    if (CupsWire* wire = CupsWire::watching(fd))
        return wire->sent(fd, buffer, length, flags);
    return systemSend()(fd, buffer, length, flags);
}

// libcups 2.4.10 goes on to the next request of a call (cupsGetDests2 asks
// for the list after the default) on a new socket: once the wire has tripped,
// no new connection is made on the thread it watches.
extern "C" int connect(int fd, const sockaddr* address, socklen_t length)
{
    if (watched && watched->tooLarge()) {
        errno = ECONNREFUSED;
        return -1;
    }
    return systemConnect()(fd, address, length);
}
