#include "CupsTemporaryQueue.h"

#include "CupsAnnounced.h"
#include "CupsCalls.h"
#include "CupsConnection.h"
#include "Exception.h"
#include "PrintServiceMessages.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool temporary(const cups_dest_t& dest) { return optionOf(dest, "printer-is-temporary") == "true"; }

bool asciiAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Words of ASCII letters and digits, one space between them: the service's
// rule loses nothing of such a name but its spaces.
bool plainWords(const std::string& name)
{
    if (name.empty() || name.front() == ' ' || name.back() == ' ' || name.find("  ") != std::string::npos)
        return false;
    for (const unsigned char c : name)
        if (!asciiAlnum(c) && c != ' ')
            return false;
    return true;
}

// FNV-1a: the same name gives the same digits in every run and every program.
std::uint32_t fingerprint(const std::string& text)
{
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

// Adds a copy of dest named name (with its instance, options and default
// mark) to the list; returns the new count. One of that name already there stays.
int copyAs(const cups_dest_t& dest, const std::string& name, int count, cups_dest_t** dests)
{
    if (cupsGetDest(name.c_str(), dest.instance, count, *dests))
        return count;
    count = cupsAddDest(name.c_str(), dest.instance, count, dests);
    cups_dest_t* copy = cupsGetDest(name.c_str(), dest.instance, count, *dests);
    copy->is_default = dest.is_default;
    for (int i = 0; i < dest.num_options; ++i)
        copy->num_options = cupsAddOption(dest.options[i].name, dest.options[i].value, copy->num_options,
                                          &copy->options);
    return count;
}

// An announced printer as libcups describes one it found: its name, how the
// service reaches it, and the type that says it was found on the network.
int addAnnounced(const Announcement& printer, int count, cups_dest_t** dests)
{
    if (cupsGetDest(printer.name.c_str(), nullptr, count, *dests))
        return count;
    count = cupsAddDest(printer.name.c_str(), nullptr, count, dests);
    cups_dest_t* dest = cupsGetDest(printer.name.c_str(), nullptr, count, *dests);
    dest->num_options = cupsAddOption("device-uri", printer.deviceUri.c_str(), dest->num_options, &dest->options);
    dest->num_options = cupsAddOption("printer-info", printer.name.c_str(), dest->num_options, &dest->options);
    dest->num_options = cupsAddOption("printer-type", std::to_string(CUPS_PRINTER_DISCOVERED).c_str(),
                                      dest->num_options, &dest->options);
    return count;
}

std::vector<Announcement> announcedNow()
{
    return AnnouncedPrinters(std::chrono::milliseconds(CupsTemporaryQueue::kLookMilliseconds));
}

} // namespace

std::string CupsTemporaryQueue::QueueName(const std::string& announced)
{
    // The service's own rule, so that the queue it makes has this name.
    constexpr std::size_t kMostBytes = 127;
    constexpr std::size_t kDigits = 8;
    std::string name;
    for (const unsigned char c : announced)
        if (asciiAlnum(c))
            name += char(c);
        else if (name.empty() || name.back() != '_')
            name += '_';
    if (plainWords(announced) && name.size() <= kMostBytes)
        return name;
    name.resize(std::min(name.size(), kMostBytes - kDigits - 1));
    if (name.empty() || name.back() != '_')
        name += '_';
    char digits[kDigits + 1];
    std::snprintf(digits, sizeof digits, "%08x", unsigned(fingerprint(announced)));
    return name + digits;
}

std::string CupsTemporaryQueue::Shown(const cups_dest_t& dest)
{
    if (foundOnNetwork(dest) || temporary(dest))
        if (std::string announced = optionOf(dest, "printer-info"); !announced.empty())
            return announced;
    return dest.name ? dest.name : "";
}

int CupsTemporaryQueue::Listed(int count, cups_dest_t** dests)
{
    cups_dest_t* listed = nullptr;
    int shown = 0;
    // A temporary queue of the program's own naming first: another program's
    // queue for the same printer (lp's "_") is the same entry.
    for (const bool ours : {true, false})
        for (int i = 0; i < count; ++i) {
            const cups_dest_t& dest = (*dests)[i];
            if (!dest.name || (foundOnNetwork(dest) && optionOf(dest, "printer-uri-supported").empty()))
                continue; // libcups' entry for an announced printer: named below by its own name
            const std::string name = Shown(dest);
            if (ours == (temporary(dest) && QueueName(name) == dest.name))
                shown = copyAs(dest, name, shown, &listed);
        }
    for (const Announcement& printer : announcedNow())
        shown = addAnnounced(printer, shown, &listed);
    cupsFreeDests(count, *dests);
    *dests = listed;
    return shown;
}

cups_dest_t* CupsTemporaryQueue::Find(CupsConnection& connection, const std::string& shown)
{
    const std::string queue = QueueName(shown);
    DestPtr made([&] {
        const CupsConnection::Request request(connection);
        return cupsGetNamedDest(connection.get(), queue.c_str(), nullptr);
    }());
    if (!made && !connection.transportFailure().empty())
        raise(connection, "", "");
    if (made && temporary(*made) && Shown(*made) == shown)
        return made.release();
    for (const Announcement& printer : announcedNow())
        if (printer.name == shown) {
            cups_dest_t* found = nullptr;
            addAnnounced(printer, 0, &found);
            return found;
        }
    return nullptr;
}

bool CupsTemporaryQueue::NoQueueCanHave(const std::string& name)
{
    constexpr std::size_t kMostBytes = 127;
    if (name.size() > kMostBytes)
        return true;
    for (const unsigned char c : name)
        if (c <= ' ' || c == 0x7f || std::strchr("/\\?'\"#", c))
            return true;
    return false;
}

bool CupsTemporaryQueue::IsNamed(const cups_dest_t& dest, const std::string& name)
{
    if (!Needed(dest))
        return true;
    return (dest.name && name == dest.name && QueueName(Shown(dest)) == dest.name) || Shown(dest) == name;
}

cups_dest_t* CupsTemporaryQueue::AsShown(const cups_dest_t& dest)
{
    cups_dest_t* shown = nullptr;
    copyAs(dest, Shown(dest), 0, &shown);
    return shown;
}

bool CupsTemporaryQueue::Needed(const cups_dest_t& dest)
{
    return foundOnNetwork(dest) && optionOf(dest, "printer-uri-supported").empty()
        && !optionOf(dest, "device-uri").empty();
}

bool CupsTemporaryQueue::Waiting(const cups_dest_t& dest)
{
    return temporary(dest) && optionOf(dest, "printer-is-accepting-jobs") == "false";
}

std::string CupsTemporaryQueue::Make(CupsConnection& connection, const cups_dest_t& dest)
{
    // Named to the person by the name it announces; its queue by QueueName.
    const std::string name = Shown(dest);
    std::string queue = dest.name ? dest.name : "";
    std::string uri = optionOf(dest, "printer-uri-supported");
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(kReadySeconds);
    if (uri.empty()) {
        // The printer's address as found on the network (its DNS-SD name):
        // the service finds the printer itself, as it will for every job.
        const std::string device = optionOf(dest, "device-uri");
        const std::string info = optionOf(dest, "printer-info");
        queue = QueueName(name);
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_CREATE_LOCAL_PRINTER);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, device.c_str());
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, queue.c_str());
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
                             queue.c_str());
            uri = own;
        } else if (!made || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
            throw Exception(connection.refusal());
        } else if (takesJobs(response.get())) {
            return queue;
        } else {
            uri = ippGetString(made, 0, nullptr);
        }
    }
    for (;;) {
        const IppPtr state = queueState(connection, uri);
        // A queue the service dropped again has no printer to print on either.
        if (!state || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
            throw Exception(messages::printerUnreachable(name));
        if (takesJobs(state.get()))
            return queue;
        if (connection.interrupted())
            throw Exception(messages::kEnding);
        if (Clock::now() >= deadline)
            throw Exception(messages::printerUnreachable(name));
        std::this_thread::sleep_for(kAskEvery);
    }
}

bool CupsTemporaryQueue::Gone(const cups_dest_t& dest)
{
    if (!temporary(dest))
        return false;
    const std::string name = Shown(dest);
    for (const Announcement& printer : announcedNow())
        if (printer.name == name)
            return false;
    return true;
}

bool CupsTemporaryQueue::SeenOnNetwork(const std::string& name)
{
    const std::lock_guard<std::mutex> lock(seenMutex);
    return seenNames().count(name) != 0;
}

void CupsTemporaryQueue::Seen(const cups_dest_t& dest)
{
    if (!(foundOnNetwork(dest) || temporary(dest)))
        return;
    const std::lock_guard<std::mutex> lock(seenMutex);
    seenNames().insert(Shown(dest));
}
