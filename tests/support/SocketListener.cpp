/*
 * Opens a listening Unix socket and a stop pipe, then runs the owner's function on one thread.
 * stop() writes a byte that is left in the pipe, so stopFd() stays readable until the thread is
 * joined. Without a running thread it returns at once, so the destructor can call it again.
 */
#include "SocketListener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

SocketListener::SocketListener(std::string path) : path_(std::move(path))
{
    ::unlink(path_.c_str());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && ::listen(fd_, 16) == 0 && ::pipe2(stopPipe_, O_CLOEXEC) == 0)
        return;
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    throw std::runtime_error("cannot listen on " + path_);
}

SocketListener::~SocketListener()
{
    // The thread has to end before the descriptors it polls are closed.
    stop();
    for (const int fd : {fd_, stopPipe_[0], stopPipe_[1]})
        ::close(fd);
    ::unlink(path_.c_str());
}

void SocketListener::start(std::function<void()> serve) { thread_ = std::thread(std::move(serve)); }

void SocketListener::stop()
{
    if (!thread_.joinable())
        return;
    const char stop = 0;
    (void)!::write(stopPipe_[1], &stop, 1);
    thread_.join();
}
