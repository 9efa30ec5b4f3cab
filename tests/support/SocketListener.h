#pragma once

#include <functional>
#include <string>
#include <thread>

// A Unix socket listening at a path, whatever file was there before, and the
// thread that serves it: the tests' own services each poll their socket and
// stopFd() on a thread of their own. Raises std::runtime_error when there can
// be no socket.
class SocketListener {
public:
    explicit SocketListener(std::string path);
    // Stops the thread, if it still runs, and removes the socket.
    ~SocketListener();
    SocketListener(const SocketListener&) = delete;
    SocketListener& operator=(const SocketListener&) = delete;

    // Runs serve on the thread; serve returns once stopFd() is readable.
    void start(std::function<void()> serve);
    // Makes stopFd() readable and waits for serve to return: what serve uses
    // can go after this, so an owner calls it first thing in its destructor.
    void stop();

    const std::string& path() const { return path_; }
    // The listening socket, for accept.
    int fd() const { return fd_; }
    // Readable once the listener is stopping.
    int stopFd() const { return stopPipe_[0]; }

private:
    std::string path_;
    int fd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};
