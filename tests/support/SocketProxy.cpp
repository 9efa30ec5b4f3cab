/*
 * Passes bytes between clients of a listening Unix socket and a target socket, with one thread
 * polling all connections. Thresholds set from outside are compared with running counts in
 * serve(): crossing one cuts a connection, stalls the whole proxy or freezes a single connection.
 * A threshold goes back to -1 once it has acted, so it acts once each time it is set.
 */
#include "SocketProxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

sockaddr_un addressOf(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

struct Relay {
    int client;
    int server;
    bool frozen = false;
};

} // namespace

SocketProxy::SocketProxy(std::string listenPath, std::string targetPath)
    : targetPath_(std::move(targetPath)), listener_(std::move(listenPath))
{
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen on " + listener_.path());
    // Comes last, as the thread polls the wake pipe from its first pass.
    listener_.start([this] { serve(); });
}

SocketProxy::~SocketProxy()
{
    listener_.stop();
    for (const int fd : {wakePipe_[0], wakePipe_[1]})
        ::close(fd);
}

void SocketProxy::release()
{
    stallAfter_ = -1;
    connectionsBeforeStall_ = -1;
    freezeAnswerAfter_ = -1;
    stalled_ = false;
    // poll() waits without a time limit, so the thread would not notice the cleared stall until
    // something else woke it.
    wake();
}

void SocketProxy::wake()
{
    const char byte = 0;
    (void)!::write(wakePipe_[1], &byte, 1);
}

void SocketProxy::serve()
{
    std::vector<Relay> relays;
    auto drop = [&](std::size_t i) {
        ::close(relays[i].client);
        ::close(relays[i].server);
        relays.erase(relays.begin() + long(i));
    };
    for (;;) {
        // Stalled, nothing is accepted or read: the system keeps what comes.
        const bool stalled = stalled_;
        // Fixed entries take places 0 to 2, and relay i takes 3 + 2i and 4 + 2i: relay 1 is at 5
        // and 6.
        std::vector<pollfd> fds{{listener_.stopFd(), POLLIN, 0}, {wakePipe_[0], POLLIN, 0},
                                {listener_.fd(), short(stalled ? 0 : POLLIN), 0}};
        for (const Relay& r : relays) {
            fds.push_back({r.client, short(stalled || r.frozen ? 0 : POLLIN), 0});
            fds.push_back({r.server, short(stalled || r.frozen ? 0 : POLLIN), 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        if (fds[1].revents) {
            char wake[16];
            (void)!::read(wakePipe_[0], wake, sizeof wake);
            // Starts over to read stalled_ again and build a matching poll set.
            continue;
        }
        if (stalled)
            continue;
        if (fds[2].revents & POLLIN) {
            const int client = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_un target = addressOf(targetPath_);
            if (client >= 0 && server >= 0
                && ::connect(server, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
                relays.push_back({client, server, false});
                ++connections_;
                // Counts down to the stall: set to 2, two connections pass and leave 0, then the
                // third is accepted, stalls the proxy and leaves -1, which means off.
                const int before = connectionsBeforeStall_;
                if (before == 0)
                    stalled_ = true;
                if (before >= 0)
                    connectionsBeforeStall_ = before - 1;
            } else {
                ::close(client);
                ::close(server);
            }
            continue; // the poll set changed
        }
        // Goes backwards because drop() moves later relays down; those still to be visited keep
        // their places in fds.
        for (std::size_t i = relays.size(); i-- > 0;) {
            const pollfd& up = fds[3 + 2 * i];
            const pollfd& down = fds[4 + 2 * i];
            char buffer[4096];
            bool closed = false;
            if (up.revents) {
                const ssize_t n = ::read(relays[i].client, buffer, sizeof buffer);
                closed = n <= 0 || ::send(relays[i].server, buffer, std::size_t(n), MSG_NOSIGNAL) != n;
                if (!closed) {
                    // The block that crosses a limit has already been sent on. With a cut at 5000
                    // and full reads of 4096 bytes, the server gets 8192 before the connection
                    // closes.
                    const long total = (uploadedSinceArmed_ += n);
                    const long cutAt = cutAfter_;
                    if (cutAt >= 0 && total > cutAt) {
                        cutAfter_ = -1;
                        cut_ = true;
                        closed = true;
                    }
                    const long stallAt = stallAfter_;
                    if (!closed && stallAt > 0 && total > stallAt) {
                        stallAfter_ = -1;
                        stalled_ = true;
                    }
                }
            }
            if (!closed && down.revents) {
                const ssize_t n = ::read(relays[i].server, buffer, sizeof buffer);
                closed = n <= 0 || ::send(relays[i].client, buffer, std::size_t(n), MSG_NOSIGNAL) != n;
                const long freezeAt = freezeAnswerAfter_;
                // Bytes are counted only while a limit is set, since && stops before the addition
                // otherwise.
                if (!closed && freezeAt >= 0 && (downloadedSinceArmed_ += n) > freezeAt) {
                    freezeAnswerAfter_ = -1;
                    relays[i].frozen = true;
                    answerFrozen_ = true;
                }
            }
            if (closed)
                drop(i);
        }
    }
    for (std::size_t i = relays.size(); i-- > 0;)
        drop(i);
}
