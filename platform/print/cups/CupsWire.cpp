#include "CupsWire.h"

#include <sys/socket.h>

#include <cerrno>
#include <climits>

namespace {

// What libcups makes of a refused read or write: a failed call of the connection.
ssize_t refuse()
{
    errno = EMSGSIZE;
    return -1;
}

} // namespace

// Only the thread that makes a request reads its answer (libcups keeps a
// connection to the thread that uses it).
CupsWire::Watch::Watch(CupsWire& wire, http_t* http) : previous_(SocketWatch::Current())
{
    wire.http_ = http;
    wire.sent_ = false;
    wire.answerBytes_ = 0;
    SocketWatch::SetCurrent(&wire);
}

CupsWire::Watch::~Watch() { SocketWatch::SetCurrent(previous_); }

bool CupsWire::Watches(int fd) const { return http_ && httpGetFd(http_) == fd; }

void CupsWire::trip(int fd)
{
    tooLarge_ = true;
    // What libcups retries on a new socket is refused the same way; the old
    // one is closed both ways, so that nothing more of the answer comes.
    ::shutdown(fd, SHUT_RDWR);
    tripped_(context_);
}

ssize_t CupsWire::Received(int fd, void* buffer, std::size_t length, int flags)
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
    const ssize_t got = SystemRecv(fd, buffer, length, flags);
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

ssize_t CupsWire::Sent(int fd, const void* buffer, std::size_t length, int flags)
{
    if (tooLarge_)
        return refuse();
    const ssize_t put = SystemSend(fd, buffer, length, flags);
    if (put > 0) {
        // What comes next is the answer to this.
        sent_ = true;
        answerBytes_ = 0;
    }
    return put;
}
