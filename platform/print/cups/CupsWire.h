#pragma once

// What one connection's socket carries while a request of ours is under way,
// counted as it arrives. libcups reads a whole answer, however large, before
// it hands any of it over (ippRead inside cupsDoRequest, cupsGetNamedDest,
// cupsCopyDestInfo, cupsCreateDestJob...), and none of its calls can be told
// to stop. So a wire watches the socket calls libcups talks through (the
// program's own recv, send and connect, SocketWatch.h): on the thread it
// watches and on its socket it refuses an answer larger than kMaxAnswerBytes:
// by the length its head declares, before any more of it is read, else by the
// bytes read so far; after that, no new connection is made on that thread.
// Every other socket, and every other thread, gets the system's calls unchanged.

#include "CupsLimits.h"
#include "SocketWatch.h"

#include <cups/cups.h>

#include <atomic>
#include <cstddef>

class CupsWire : public SocketWatch {
public:
    static constexpr std::size_t kMaxAnswerBytes = cupslimits::kMaxAnswerBytes;

    // Called on the request's thread once an answer is found too large.
    using Tripped = void (*)(void* context);
    CupsWire(Tripped tripped, void* context) : tripped_(tripped), context_(context) {}
    CupsWire(const CupsWire&) = delete;
    CupsWire& operator=(const CupsWire&) = delete;

    // One request on http, sent by the calling thread: watched until it ends.
    class Watch {
    public:
        Watch(CupsWire& wire, http_t* http);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        SocketWatch* previous_;
    };

    // An answer was larger than kMaxAnswerBytes: from then on nothing more
    // is read from or sent to the service on this wire.
    bool tooLarge() const { return tooLarge_; }
    // During the last request something was sent, and the service answered after it.
    bool answered() const { return sent_ && answerBytes_ > 0; }

    // The socket calls, as the system's: what they do on the watched socket.
    bool Watches(int fd) const override;
    ssize_t Received(int fd, void* buffer, std::size_t length, int flags) override;
    ssize_t Sent(int fd, const void* buffer, std::size_t length, int flags) override;
    // Once the answer was too large, libcups 2.4.10 goes on to the next request
    // of a call (cupsGetDests2 asks for the list after the default) on a new
    // socket: that is refused too.
    bool RefusesConnections() const override { return tooLarge(); }

private:
    void trip(int fd);

    Tripped tripped_;
    void* context_;
    http_t* http_ = nullptr;
    std::atomic<bool> tooLarge_{false}; // also read by the connection's watchdog
    bool sent_ = false;
    std::size_t answerBytes_ = 0; // of the answer under way: since the last send
};
