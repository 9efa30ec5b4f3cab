#include "DialogServiceCalls.h"

#include "BusyWait.h"
#include "CupsCalls.h"
#include "CupsConnection.h"
#include "CupsPpdFile.h"
#include "CupsTemporaryQueue.h"
#include "Exception.h"
#include "PrintServiceMessages.h"

#include <QCoreApplication>
#include <QThread>

#include <cups/cups.h>
#include <cups/ppd.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>

using cupscalls::requireAnswered;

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
// too much, or the person declined the login it wanted. After one failure
// nothing more is asked: the dialog would otherwise wait the bound out (or
// ask for the login) once per call.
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

// The printer's PPD in a file of its own; empty when the service has none for it.
std::string fetchPpd(CupsConnection& connection, const char* name)
{
    return CupsPpdFile::fetch(connection, ppdResource(name)).release();
}

} // namespace

void DialogServiceCalls::Reset() { failure.clear(); }

const std::string& DialogServiceCalls::Failure() { return failure; }

// With libcups' C names, as Qt's plug-in looks them up.
extern "C" int cupsGetDests(cups_dest_t** dests)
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
        if (got == 0) {
            requireAnswered(connection);
            list = nullptr;
        }
        // Printers on the network by the names they announce: libcups' own
        // list looks too briefly, and merges names beyond ASCII. (Looking
        // leaves libcups' last error changed: after the checks above.)
        count = CupsTemporaryQueue::Listed(got, &list);
        *dests = list;
    });
    return count;
}

extern "C" cups_dest_t* cupsGetNamedDest(http_t* http, const char* name, const char* instance)
{
    if (http != CUPS_HTTP_DEFAULT || !onUiThread())
        return libcups<cups_dest_t*(http_t*, const char*, const char*)>("cupsGetNamedDest")(http, name, instance);
    cups_dest_t* dest = nullptr;
    askService([&](CupsConnection& connection) {
        if (name && !instance && CupsTemporaryQueue::NoQueueCanHave(name)) {
            dest = CupsTemporaryQueue::Find(connection, name);
            return;
        }
        {
            const CupsConnection::Request request(connection);
            dest = cupsGetNamedDest(connection.get(), name, instance);
        }
        if (!dest)
            requireAnswered(connection);
        // The dialog lists printers on the network by the names they announce.
        if (dest && name && !CupsTemporaryQueue::IsNamed(*dest, name)) {
            cupsFreeDests(1, dest);
            dest = CupsTemporaryQueue::Find(connection, name);
        } else if (!dest && name && !instance && cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) {
            dest = CupsTemporaryQueue::Find(connection, name);
        }
    });
    if (dest && CupsTemporaryQueue::Shown(*dest) != dest->name) {
        cups_dest_t* shown = CupsTemporaryQueue::AsShown(*dest);
        cupsFreeDests(1, dest);
        dest = shown;
    }
    return dest;
}

extern "C" const char* cupsGetPPD(const char* name)
{
    if (!onUiThread())
        return libcups<const char*(const char*)>("cupsGetPPD")(name);
    // Kept until the next call, as libcups keeps its own; the caller removes the file.
    static char path[1024];
    std::string fetched;
    if (name)
        askService([&](CupsConnection& connection) {
            fetched = fetchPpd(connection, name);
            // A printer on the network is listed by its announced name, its queue named otherwise.
            if (const std::string queue = CupsTemporaryQueue::QueueName(name); fetched.empty() && queue != name)
                fetched = fetchPpd(connection, queue.c_str());
        });
    if (fetched.empty())
        return nullptr;
    std::snprintf(path, sizeof path, "%s", fetched.c_str());
    return path;
}
