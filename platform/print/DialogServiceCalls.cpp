#include "DialogServiceCalls.h"

#include "BusyWait.h"
#include "CupsConnection.h"
#include "Exception.h"
#include "PrintServiceMessages.h"

#include <QCoreApplication>
#include <QThread>

#include <cups/cups.h>
#include <cups/ppd.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Only touched on the UI thread.
std::string failure;

bool onUiThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// libcups' own definition of a call this file defines again.
template <class Function>
Function* libcups(const char* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// Runs ask on a connection of its own while the windows paint; false, with the
// failure kept, when the service did not answer within the bound or answered
// too much. After one failure nothing more is asked: the dialog would
// otherwise wait the bound out once per call.
bool askService(const std::function<void(CupsConnection&)>& ask)
{
    if (!failure.empty())
        return false;
    CupsConnection connection;
    try {
        BusyWait::Run(
            [&] {
                connection.open();
                ask(connection);
            },
            [&] { connection.interrupt(); });
    } catch (const Exception& e) {
        failure = e.what();
        return false;
    }
    return true;
}

// A request that got no answer raises why; one the service refused does not.
void requireAnswered(const CupsConnection& connection)
{
    const std::string why = connection.transportFailure();
    if (!why.empty())
        throw Exception(why);
}

std::size_t optionBytes(int count, const cups_dest_t* dests)
{
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < dests[i].num_options; ++j)
            bytes += std::strlen(dests[i].options[j].name) + std::strlen(dests[i].options[j].value);
    return bytes;
}

void requireSensibleSize(std::size_t bytes)
{
    if (bytes > DialogServiceCalls::kMaxAnswerBytes)
        throw Exception(messages::kAnswerTooLarge);
}

// Where the service keeps a printer's PPD; the name as a URI path segment.
std::string ppdResource(const char* name)
{
    std::string resource = "/printers/";
    for (const unsigned char c : std::string(name)) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            resource += char(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            resource += escaped;
        }
    }
    return resource + ".ppd";
}

// GET of the resource, logging in when the service asks to, as libcups does.
http_status_t get(http_t* http, const std::string& resource)
{
    http_status_t status = HTTP_STATUS_ERROR;
    for (int tries = 0; tries < 3; ++tries) {
        httpClearFields(http);
        httpSetField(http, HTTP_FIELD_AUTHORIZATION, httpGetAuthString(http));
        if (httpGet(http, resource.c_str()) != 0)
            return HTTP_STATUS_ERROR;
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        if (status != HTTP_STATUS_UNAUTHORIZED)
            break;
        httpFlush(http);
        if (cupsDoAuthentication(http, "GET", resource.c_str()) != 0)
            break;
    }
    return status;
}

// The printer's PPD in a file of its own, at most kMaxAnswerBytes; empty when
// the service has none for it.
std::string fetchPpd(CupsConnection& connection, const char* name)
{
    http_t* http = connection.get();
    const std::string resource = ppdResource(name);
    const CupsConnection::Request request(connection);
    const http_status_t status = get(http, resource);
    if (status != HTTP_STATUS_OK) {
        requireAnswered(connection);
        return {};
    }
    // The connection goes with this call, so a body left unread costs nothing.
    // libcups gives 0 for a chunked body and INT_MAX for one that ends with the connection.
    off_t length = httpGetLength2(http);
    if (length >= INT_MAX)
        length = 0;
    requireSensibleSize(std::size_t(std::max<off_t>(0, length)));
    char path[1024];
    const int fd = cupsTempFd(path, sizeof path);
    if (fd < 0)
        return {};
    std::size_t total = 0;
    char buffer[65536];
    ssize_t got = 0;
    bool written = true;
    while (written && (got = httpRead2(http, buffer, sizeof buffer)) > 0) {
        total += std::size_t(got);
        if (total > DialogServiceCalls::kMaxAnswerBytes)
            break;
        written = ::write(fd, buffer, std::size_t(got)) == got;
    }
    ::close(fd);
    // A body cut short (the watchdog ends a stalled one) is no PPD.
    if (connection.stalled() || connection.interrupted())
        requireAnswered(connection);
    const bool whole = got == 0 && (length <= 0 || off_t(total) == length);
    if (whole && written)
        return path;
    ::unlink(path);
    requireAnswered(connection);
    requireSensibleSize(total);
    // Not written (the disk is full): Qt goes without the PPD.
    if (written)
        throw Exception(messages::kConnectionLost);
    return {};
}

} // namespace

void DialogServiceCalls::Reset() { failure.clear(); }

const std::string& DialogServiceCalls::Failure() { return failure; }

int cupsGetDests(cups_dest_t** dests)
{
    if (!onUiThread())
        return libcups<int(cups_dest_t**)>("cupsGetDests")(dests);
    int count = 0;
    *dests = nullptr;
    askService([&](CupsConnection& connection) {
        cups_dest_t* list = nullptr;
        int got = 0;
        {
            const CupsConnection::Request request(connection);
            got = cupsGetDests2(connection.get(), &list);
        }
        const std::size_t bytes = optionBytes(got, list);
        if (got == 0 || bytes > DialogServiceCalls::kMaxAnswerBytes) {
            cupsFreeDests(got, list);
            requireAnswered(connection);
            requireSensibleSize(bytes);
            return;
        }
        count = got;
        *dests = list;
    });
    return count;
}

cups_dest_t* cupsGetNamedDest(http_t* http, const char* name, const char* instance)
{
    if (http != CUPS_HTTP_DEFAULT || !onUiThread())
        return libcups<cups_dest_t*(http_t*, const char*, const char*)>("cupsGetNamedDest")(http, name, instance);
    cups_dest_t* dest = nullptr;
    askService([&](CupsConnection& connection) {
        cups_dest_t* found = nullptr;
        {
            const CupsConnection::Request request(connection);
            found = cupsGetNamedDest(connection.get(), name, instance);
        }
        const std::size_t bytes = optionBytes(found ? 1 : 0, found);
        if (!found || bytes > DialogServiceCalls::kMaxAnswerBytes) {
            cupsFreeDests(found ? 1 : 0, found);
            requireAnswered(connection);
            requireSensibleSize(bytes);
            return;
        }
        dest = found;
    });
    return dest;
}

const char* cupsGetPPD(const char* name)
{
    if (!onUiThread())
        return libcups<const char*(const char*)>("cupsGetPPD")(name);
    // Kept until the next call, as libcups keeps its own; the caller removes the file.
    static char path[1024];
    std::string fetched;
    if (name)
        askService([&](CupsConnection& connection) { fetched = fetchPpd(connection, name); });
    if (fetched.empty())
        return nullptr;
    std::snprintf(path, sizeof path, "%s", fetched.c_str());
    return path;
}
