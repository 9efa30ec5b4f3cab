#pragma once

// One connection of our own to the print service, so that every wait on it is
// bounded. libcups' shared default connection waits for minutes on a service
// that accepts connections but never answers. Here each request has
// kTimeoutSeconds to be answered; its wire ends the wait after that, and
// another thread can end it at once (interrupt).
//
// A service that wants a login gets it from the person (CupsLogin), through
// libcups' password callback on the thread that sends each request; while the
// person is asked the bound is paused, and it starts again for the request
// after. The login stays on the connection for the rest of its requests and
// is wiped, with libcups' copies of it, when the connection closes.
//
// Every answer is counted as it arrives (CupsWire, which also keeps the
// bound): one larger than any real one ends its request at once, and every
// later one on the connection.
//
// libcups' own timeout (httpSetTimeout) is not used: it makes every read wait
// in poll first, which doubles the time of reading a printer's description.

#include "CupsLimits.h"
#include "CupsWire.h"

#include <cups/cups.h>

#include <atomic>
#include <mutex>
#include <string>

class CupsConnection {
public:
    static constexpr int kTimeoutSeconds = cupslimits::kAnswerSeconds;

    CupsConnection() = default;
    ~CupsConnection();
    CupsConnection(const CupsConnection&) = delete;
    CupsConnection& operator=(const CupsConnection&) = delete;

    // Connects to the service the environment names (CUPS_SERVER, client.conf),
    // once. Raises Exception when no service is there, or after interrupt.
    // From then on the thread that opened it talks to the service only
    // through connections of this kind.
    void open();
    // The same, to the service another connection was opened to (its server and port).
    void open(const std::string& server, int port);
    http_t* get() const { return http_; }
    // The service it was opened to, as CUPS_SERVER or client.conf name it.
    const std::string& server() const { return server_; }
    int port() const { return port_; }

    // One request under way, sent by the thread that makes it: the service
    // has kTimeoutSeconds to answer it. After a stall, every later request
    // ends at once.
    class Request {
    public:
        explicit Request(CupsConnection& connection);
        ~Request();
        Request(const Request&) = delete;
        Request& operator=(const Request&) = delete;

    private:
        CupsConnection& connection_;
    };

    // From any thread: ends the wait under way and every later one at once.
    void interrupt();
    bool interrupted() const { return interrupted_; }
    // The service left a request unanswered for the whole bound.
    bool stalled() const { return wire_.stalled(); }
    // The service wanted a login and the person gave none: every later
    // request on the connection ends so, without asking again.
    bool loginDeclined() const;
    // An answer was larger than CupsWire::kMaxAnswerBytes.
    bool answerTooLarge() const { return wire_.tooLarge(); }
    // For a thread with nobody to ask (the job follower): a login the service
    // wants is declined at once.
    void askNoLogin() { asksLogin_ = false; }

    // Why the last request on this connection failed, in the user's words;
    // empty when the service or libcups refused it for a reason of its own
    // (see refusal).
    std::string transportFailure() const;
    // When transportFailure is empty, who refused the last request and why, in
    // the user's words: the service, with its own reason, or libcups on this
    // side before the service heard of it, with libcups' words.
    std::string refusal() const;
    // The service's own reason for refusing the last request, when it gave one
    // that says more than the status name.
    static std::string serviceReason();

private:
    using Clock = CupsWire::Clock;
    static const char* passwordCallback(const char* prompt, http_t* http, const char* method, const char* resource,
                                        void* connection);
    const char* askLogin();

    std::mutex mutex_; // guards opening against interrupt
    http_t* http_ = nullptr;
    std::string server_;
    int port_ = 0;
    int cancelConnect_ = 0; // connecting gives up when it turns non-zero
    std::atomic<bool> interrupted_{false};
    CupsWire wire_;

    // Only the thread of the request under way touches these.
    char password_[256] = {}; // wiped when the request ends
    std::string loginUser_;  // the name given last, for the requests after
    int loginQuestions_ = 0; // asked for this request so far
    bool loginDeclined_ = false;
    bool asksLogin_ = true;
};
