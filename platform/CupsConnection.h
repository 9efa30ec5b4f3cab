#pragma once

// One connection of our own to the print service, so that every wait on it is
// bounded. libcups' shared default connection waits for minutes on a service
// that accepts connections but never answers; this one gives up after
// kTimeoutSeconds of silence, and another thread can end its wait at once.

#include <cups/cups.h>

#include <atomic>
#include <mutex>
#include <string>

class CupsConnection {
public:
    static constexpr int kTimeoutSeconds = 10;

    CupsConnection() = default;
    ~CupsConnection();
    CupsConnection(const CupsConnection&) = delete;
    CupsConnection& operator=(const CupsConnection&) = delete;

    // Connects to the service the environment names (CUPS_SERVER, client.conf),
    // once. Raises Exception when no service is there, or after interrupt.
    void open();
    http_t* get() const { return http_; }

    // From any thread: ends the wait under way and every later one at once.
    void interrupt();
    bool interrupted() const { return interrupted_; }
    // The service was silent for the whole bound at least once.
    bool stalled() const { return stalled_; }

    // Why the last request on this connection failed, in the user's words;
    // empty when the service refused it for a reason of its own (see serviceReason).
    std::string transportFailure() const;
    // The service's own reason for refusing the last request, when it gave one
    // that says more than the status name.
    static std::string serviceReason();

private:
    static int onTimeout(http_t* http, void* self);

    std::mutex mutex_; // between open and interrupt
    http_t* http_ = nullptr;
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> stalled_{false};
};
