#include "CupsTemporaryQueue.h"

#include "CupsCalls.h"
#include "CupsConnection.h"
#include "Exception.h"
#include "PrintServiceMessages.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

using namespace cupscalls;

namespace {

using Clock = std::chrono::steady_clock;

// How often the service is asked whether the new queue takes jobs yet; also
// how soon the wait ends once the program ends.
constexpr auto kAskEvery = std::chrono::milliseconds(250);

std::mutex seenMutex;
std::set<std::string>& seenNames()
{
    static std::set<std::string> names;
    return names;
}

// The queue takes jobs: the service has reached the printer and read what it
// needs (until then the queue is stopped and refuses jobs).
bool takesJobs(ipp_t* response)
{
    ipp_attribute_t* state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
    ipp_attribute_t* accepting = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    return state && ippGetInteger(state, 0) != IPP_PSTATE_STOPPED && accepting && ippGetBoolean(accepting, 0);
}

IppPtr ask(CupsConnection& connection, ipp_t* request, const std::string& resource)
{
    IppPtr response([&] {
        const CupsConnection::Request waiting(connection);
        return cupsDoRequest(connection.get(), request, resource.c_str());
    }());
    if (!response && !connection.transportFailure().empty())
        raise(connection, "", "");
    return response;
}

// The new queue's state, as its service answers now.
IppPtr queueState(CupsConnection& connection, const std::string& uri)
{
    static const char* const kAttributes[] = {"printer-state", "printer-is-accepting-jobs"};
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kAttributes);
    return ask(connection, request, resourceOf(uri));
}

bool foundOnNetwork(const cups_dest_t& dest)
{
    const std::string type = optionOf(dest, "printer-type");
    return !type.empty() && (std::strtoul(type.c_str(), nullptr, 0) & CUPS_PRINTER_DISCOVERED) != 0;
}

} // namespace

int CupsTemporaryQueue::AddAnnounced(int count, cups_dest_t** dests)
{
    struct Found {
        int count;
        cups_dest_t** dests;
    } found{count, dests};
    // Only what is found on the network: the service is not asked (the
    // thread's default connection, which this would ask, has no bound).
    cupsEnumDests(
        CUPS_DEST_FLAGS_NONE, kLookMilliseconds, nullptr, CUPS_PRINTER_DISCOVERED, CUPS_PRINTER_DISCOVERED,
        [](void* data, unsigned flags, cups_dest_t* dest) {
            auto& into = *static_cast<Found*>(data);
            if (!(flags & CUPS_DEST_FLAGS_REMOVED) && dest->name
                && !cupsGetDest(dest->name, nullptr, into.count, *into.dests))
                into.count = cupsCopyDest(dest, into.count, into.dests);
            return 1;
        },
        &found);
    return found.count;
}

bool CupsTemporaryQueue::Needed(const cups_dest_t& dest)
{
    return foundOnNetwork(dest) && optionOf(dest, "printer-uri-supported").empty()
        && !optionOf(dest, "device-uri").empty();
}

bool CupsTemporaryQueue::Waiting(const cups_dest_t& dest)
{
    return optionOf(dest, "printer-is-temporary") == "true" && optionOf(dest, "printer-is-accepting-jobs") == "false";
}

void CupsTemporaryQueue::Make(CupsConnection& connection, const cups_dest_t& dest)
{
    const std::string name = dest.name ? dest.name : "";
    std::string uri = optionOf(dest, "printer-uri-supported");
    if (uri.empty()) {
        // The printer's address as found on the network (its DNS-SD name):
        // the service finds the printer itself, as it will for every job.
        const std::string device = optionOf(dest, "device-uri");
        const std::string info = optionOf(dest, "printer-info");
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_CREATE_LOCAL_PRINTER);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device.c_str());
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, name.c_str());
        if (!info.empty())
            ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, info.c_str());
        // The service may ask the printer before it answers (CUPS 2.4.10
        // does): a printer that does not answer leaves this unanswered.
        const IppPtr response([&] {
            const CupsConnection::Request waiting(connection);
            return cupsDoRequest(connection.get(), request, "/");
        }());
        if (!response && connection.stalled())
            throw Exception(messages::printerUnreachable(name));
        if (!response && !connection.transportFailure().empty())
            raise(connection, "", "");
        ipp_attribute_t* made = response ? ippFindAttribute(response.get(), "printer-uri-supported", IPP_TAG_URI)
                                         : nullptr;
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_POSSIBLE) {
            // Another program's first job made it a moment ago: wait for that one.
            char own[1024];
            httpAssembleURIf(HTTP_URI_CODING_ALL, own, sizeof own, "ipp", nullptr, "localhost", 0, "/printers/%s",
                             name.c_str());
            uri = own;
        } else if (!made || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
            throw Exception(connection.refusal());
        } else if (takesJobs(response.get())) {
            return;
        } else {
            uri = ippGetString(made, 0, nullptr);
        }
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kReadySeconds);
    for (;;) {
        const IppPtr state = queueState(connection, uri);
        // A queue the service dropped again has no printer to print on either.
        if (!state || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
            throw Exception(messages::printerUnreachable(name));
        if (takesJobs(state.get()))
            return;
        if (connection.interrupted())
            throw Exception(messages::kEnding);
        if (Clock::now() >= deadline)
            throw Exception(messages::printerUnreachable(name));
        std::this_thread::sleep_for(kAskEvery);
    }
}

bool CupsTemporaryQueue::Gone(const cups_dest_t& dest)
{
    if (optionOf(dest, "printer-is-temporary") != "true" || !dest.name)
        return false;
    cups_dest_t* announced = nullptr;
    const int count = AddAnnounced(0, &announced);
    const bool listed = cupsGetDest(dest.name, nullptr, count, announced) != nullptr;
    cupsFreeDests(count, announced);
    return !listed;
}

bool CupsTemporaryQueue::SeenOnNetwork(const std::string& name)
{
    const std::lock_guard<std::mutex> lock(seenMutex);
    return seenNames().count(name) != 0;
}

void CupsTemporaryQueue::Seen(const cups_dest_t& dest)
{
    if (!dest.name || !(foundOnNetwork(dest) || optionOf(dest, "printer-is-temporary") == "true"))
        return;
    const std::lock_guard<std::mutex> lock(seenMutex);
    seenNames().insert(dest.name);
}
