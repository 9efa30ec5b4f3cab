#pragma once

// What one connection to the print service carries, and how long it may wait.
// libcups reads a whole answer, however large, before it hands any of it over
// (ippRead inside cupsDoRequest, cupsGetNamedDest, cupsCopyDestInfo,
// cupsCreateDestJob...), and none of its calls can be told to stop. So
// libcups does not talk to the service directly: it connects (httpConnect2
// with an address list of ours) to a socket of the wire's, in a folder only
// this user can enter, and the wire's thread carries the bytes between that
// socket and the service. On the way it refuses an answer larger than
// kMaxAnswerBytes: by the length its head declares, before any more of it is
// read, else by the bytes read so far. It also ends a request left unanswered
// past its deadline, and after either, or after interrupt, it makes no new
// connection: libcups' retries fail at once.

#include "CupsLimits.h"

#include <cups/cups.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CupsWire {
public:
    static constexpr std::size_t kMaxAnswerBytes = cupslimits::kMaxAnswerBytes;
    using Clock = std::chrono::steady_clock;

    CupsWire();
    ~CupsWire();
    CupsWire(const CupsWire&) = delete;
    CupsWire& operator=(const CupsWire&) = delete;

    // Connects to the service at server and port within connectMilliseconds
    // (or until *cancel turns non-zero) and starts carrying; false when the
    // service cannot be reached. Raises Exception when short of descriptors
    // or room for its socket, std::bad_alloc or std::system_error when short
    // of memory or threads.
    bool open(const std::string& server, int port, int connectMilliseconds, int* cancel);
    // Where libcups connects, for httpConnect2: the wire's own socket.
    http_addrlist_t* address() { return &address_; }

    // One request under way: unanswered at the deadline, it ends. The counts
    // of what it sent and what was answered start again.
    void beginRequest(Clock::time_point deadline);
    void endRequest();
    // No deadline while the person is asked for a login; a new one after.
    void pause();
    void resume(Clock::time_point deadline);
    // From any thread: ends everything under way, and refuses what comes after.
    void interrupt();

    // An answer was larger than kMaxAnswerBytes: from then on nothing more
    // is read from or sent to the service on this wire.
    bool tooLarge() const { return tooLarge_; }
    // A request was left unanswered at its deadline.
    bool stalled() const { return stalled_; }
    // The thread had no memory to carry a request, which then ended.
    bool shortOfMemory() const { return shortOfMemory_; }
    // During the last request something was sent, and the service answered after it.
    bool answered() const;

private:
    struct Pair;
    void run();
    void wake();
    // Accepts the connection libcups makes, carried to the service.
    void accept();
    // Carries what can be carried on the pair; false when it has ended.
    bool carry(Pair& pair, short clientEvents, short serviceEvents);
    // Reads the service's answer to the pair; false once it is refused or over.
    bool fromService(Pair& pair);

    http_addrlist_t address_ = {};
    http_addrlist_t* service_ = nullptr; // the service's addresses
    int connectMilliseconds_ = 0;
    int* cancel_ = nullptr;
    std::string folder_;  // holds the socket; only this user can enter it
    int listener_ = -1;
    int firstService_ = -1; // connected in open, for the first connection libcups makes
    int wake_[2] = {-1, -1};
    std::unique_ptr<Pair> pair_; // libcups keeps one socket to the service at a time
    std::thread thread_;

    mutable std::mutex mutex_; // guards everything below
    bool closing_ = false;
    bool requesting_ = false;
    bool paused_ = false;
    bool refusing_ = false;
    Clock::time_point deadline_ = Clock::time_point::max();
    Clock::time_point sleepsUntil_ = Clock::time_point::max(); // when the thread looks again, unwoken
    bool sent_ = false;
    std::size_t answerBytes_ = 0; // of the answer under way: since the last bytes sent
    std::atomic<bool> tooLarge_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> shortOfMemory_{false};
};
