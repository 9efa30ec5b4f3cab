#include "CupsConnection.h"

#include "Exception.h"
#include "FaultPoint.h"
#include "PrintServiceMessages.h"

#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

// libcups' texts for "there was no error" or a bare status name tell the user nothing.
bool saysSomething(const char* text, ipp_status_t status)
{
    return text && *text && std::strcmp(text, ippErrorString(status)) != 0 && std::strcmp(text, "Success") != 0;
}

// The service this thread talks to, as libcups named it before open turned the
// thread's default connection away from it.
struct Service {
    std::string server;
    int port = 0;
};
Service& serviceOfThisThread()
{
    thread_local Service service{cupsServer(), ippPort()};
    return service;
}

// Where the thread's default connection points once it has a bounded one.
constexpr char kNowhere[] = "/nonexistent/reportprint-default-connection.sock";

// A watchdog that finds the service silent keeps ending the wait this often:
// libcups reconnects and retries a failed request by itself.
constexpr auto kRepeat = std::chrono::milliseconds(50);

} // namespace

void CupsConnection::open()
{
    const Service& service = serviceOfThisThread();
    open(service.server, service.port);
}

void CupsConnection::open(const std::string& server, int port)
{
    if (http_)
        return;
    http_t* http = nullptr;
    if (faults::fails(faults::Point::HttpConnect2))
        errno = ECONNREFUSED;
    else
        http = httpConnect2(server.c_str(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1, kTimeoutSeconds * 1000,
                            &cancelConnect_);
    // cupsGetNamedDest looks for a printer the service does not know on the
    // network, through the thread's default connection, which has no bound.
    // Pointed at nothing, that look-up ends at once.
    cupsSetServer(kNowhere);
    if (!http)
        throw Exception(interrupted_ ? messages::kEnding : messages::kServiceNotRunning);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (interrupted_) {
        httpClose(http);
        throw Exception(messages::kEnding);
    }
    http_ = http;
    server_ = server;
    port_ = port;
    watchdog_ = std::thread([this] { watch(); });
}

CupsConnection::~CupsConnection()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (watchdog_.joinable())
        watchdog_.join();
    httpClose(http_);
}

void CupsConnection::shutDown()
{
    const int fd = http_ ? httpGetFd(http_) : -1;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void CupsConnection::watch()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!closing_) {
        if (!requesting_) {
            changed_.wait(lock);
            continue;
        }
        if (Clock::now() < deadline_) {
            changed_.wait_until(lock, deadline_);
            continue;
        }
        // Unanswered for the whole bound (or interrupted): end the wait, and
        // any retry of it on a socket libcups opens anew.
        if (!interrupted_)
            stalled_ = true;
        shutDown();
        changed_.wait_for(lock, kRepeat);
    }
}

CupsConnection::Request::Request(CupsConnection& connection) : connection_(connection)
{
    {
        const std::lock_guard<std::mutex> lock(connection_.mutex_);
        connection_.requesting_ = true;
        // After a stall nothing more is waited for.
        connection_.deadline_ = connection_.stalled_ || connection_.interrupted_
            ? Clock::now()
            : Clock::now() + std::chrono::seconds(kTimeoutSeconds);
    }
    connection_.changed_.notify_all();
}

CupsConnection::Request::~Request()
{
    const std::lock_guard<std::mutex> lock(connection_.mutex_);
    connection_.requesting_ = false;
}

void CupsConnection::interrupt()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    cancelConnect_ = 1;
    shutDown();
    deadline_ = Clock::now();
    changed_.notify_all();
}

std::string CupsConnection::transportFailure() const
{
    if (interrupted_)
        return messages::kEnding;
    if (stalled_)
        return messages::kServiceNotAnswering;
    const ipp_status_t status = cupsLastError();
    if (httpError(http_) != 0 || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
        return messages::kConnectionLost;
    return {};
}

std::string CupsConnection::serviceReason()
{
    const char* text = cupsLastErrorString();
    return saysSomething(text, cupsLastError()) ? text : "";
}
