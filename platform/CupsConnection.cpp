#include "CupsConnection.h"

#include "Exception.h"
#include "FaultPoint.h"
#include "PrintServiceMessages.h"

#include <cstring>

namespace {

// libcups' texts for "there was no error" or a bare status name tell the user nothing.
bool saysSomething(const char* text, ipp_status_t status)
{
    return text && *text && std::strcmp(text, ippErrorString(status)) != 0 && std::strcmp(text, "Success") != 0;
}

// Where cupsGetNamedDest looks once the service has stalled: nowhere.
constexpr char kNoService[] = "/nonexistent/stalled-print-service.sock";

} // namespace

void CupsConnection::open()
{
    if (http_)
        return;
    faults::point("httpConnect2");
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                kTimeoutSeconds * 1000, nullptr);
    if (!http)
        throw Exception(messages::kServiceNotRunning);
    httpSetTimeout(http, kTimeoutSeconds, &CupsConnection::onTimeout, this);
    const std::lock_guard<std::mutex> lock(mutex_);
    http_ = http;
    if (interrupted_) {
        httpShutdown(http_);
        throw Exception(messages::kEnding);
    }
}

CupsConnection::~CupsConnection() { httpClose(http_); }

int CupsConnection::onTimeout(http_t* http, void* data)
{
    auto* self = static_cast<CupsConnection*>(data);
    if (self->interrupted_)
        return 0;
    self->stalled_ = true;
    // Whatever else this command would ask a silent service fails at once now,
    // so the whole command ends within one bound.
    httpSetTimeout(http, 0.001, &CupsConnection::onTimeout, self);
    // cupsGetNamedDest looks for a printer the service did not name on the
    // network, through this thread's default connection, which has no such
    // bound; this thread asks nothing of the service after a stall.
    cupsSetServer(kNoService);
    return 0;
}

void CupsConnection::interrupt()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    if (http_)
        httpShutdown(http_);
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
