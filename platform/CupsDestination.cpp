/*
 * Turns a printer name into a destination with its page measurements, and sends a finished PDF to
 * it as one job. The calls share libcups' default connection and its last-error state, so a
 * failure is read before another request can replace it. Failed lookups and submissions leave as
 * Exception, with a lost service told apart from a refusal. The name openDestination returns is
 * the resolved one, fit for submitPdf even when the caller asked with an empty name.
 */
#include "CupsDestination.h"

#include "Exception.h"
#include "FaultPoint.h"

#include <cups/cups.h>

#include <memory>

namespace {

// Stands in when the printer reports no default resolution, or one that is not positive.
constexpr int kFallbackDpi = 300;

std::string lastError()
{
    const char* text = cupsLastErrorString();
    return text && *text ? text : ippErrorString(cupsLastError());
}

// Ask this straight after a failed call, before blaming the printer: both statuses are taken to
// mean that the service itself could not be reached.
bool serviceUnreachable()
{
    const ipp_status_t status = cupsLastError();
    return status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE || status == IPP_STATUS_ERROR_INTERNAL;
}

[[noreturn]] void raiseUnreachable()
{
    throw Exception("인쇄 서비스에 연결할 수 없습니다: " + lastError());
}

struct DestFree {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestFree>;

struct InfoFree {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using InfoPtr = std::unique_ptr<cups_dinfo_t, InfoFree>;

std::string option(const cups_dest_t& dest, const char* name)
{
    // An absent option and an empty one look alike to the callers, which spares them a null check.
    const char* value = cupsGetOption(name, dest.num_options, dest.options);
    return value ? value : "";
}

// The service's own words for the destination's state, such as the reason it
// was given for rejecting jobs.
std::string stateMessage(const cups_dest_t& dest)
{
    const std::string uri = option(dest, "printer-uri-supported");
    if (uri.empty())
        return {};
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-state-message");
    // cupsDoRequest frees the request, so only the response is deleted here. Without a response
    // the message stays empty, and openDestination puts its own text in.
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    std::string message;
    if (ipp_attribute_t* attribute = ippFindAttribute(response, "printer-state-message", IPP_TAG_TEXT))
        if (const char* text = ippGetString(attribute, 0, nullptr))
            message = text;
    ippDelete(response);
    return message;
}

DestPtr findDestination(const std::string& name)
{
    faults::point("cupsGetNamedDest");
    // A null name asks libcups for the default destination.
    DestPtr dest(cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.empty() ? nullptr : name.c_str(), nullptr));
    if (dest)
        return dest;
    if (serviceUnreachable())
        raiseUnreachable();
    if (!name.empty())
        throw Exception("프린터 '" + name + "'을(를) 찾을 수 없습니다: " + lastError());
    // No default destination: like any desktop program, fall back to the first installed one.
    const std::vector<std::string> names = cups::destinationNames();
    // An empty list can mean no printers or no service, so the status decides which message is
    // raised.
    if (names.empty()) {
        if (serviceUnreachable())
            raiseUnreachable();
        throw Exception("설치된 프린터가 없습니다.");
    }
    dest.reset(cupsGetNamedDest(CUPS_HTTP_DEFAULT, names.front().c_str(), nullptr));
    if (!dest)
        throw Exception("프린터 '" + names.front() + "'을(를) 찾을 수 없습니다: " + lastError());
    return dest;
}

PageSetup pageSetupOf(cups_dest_t* dest)
{
    PageSetup page;
    faults::point("cupsCopyDestInfo");
    InfoPtr info(cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest));
    if (!info) {
        if (serviceUnreachable())
            raiseUnreachable();
        throw Exception(std::string("프린터 '") + dest->name + "'의 정보를 읽을 수 없습니다: " + lastError());
    }
    // A width or length of zero would leave no page to draw on, so it counts as an unknown paper
    // size. Letter, for example, arrives as 21590 by 27940 and becomes 215.9 by 279.4 mm.
    cups_size_t size{};
    if (!cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info.get(), 0, &size) || size.width <= 0 || size.length <= 0)
        throw Exception(std::string("프린터 '") + dest->name + "'의 기본 용지를 알 수 없습니다: " + lastError());
    // cups_size_t is in hundredths of millimetres.
    page.widthMm = size.width / 100.0;
    page.lengthMm = size.length / 100.0;
    page.leftMm = size.left / 100.0;
    page.bottomMm = size.bottom / 100.0;
    page.rightMm = size.right / 100.0;
    page.topMm = size.top / 100.0;

    // The attribute belongs to info and is not freed here.
    if (ipp_attribute_t* orientation = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info.get(), "orientation-requested"))
        page.landscape = ippGetInteger(orientation, 0) == IPP_ORIENT_LANDSCAPE;

    page.dpi = kFallbackDpi;
    if (ipp_attribute_t* resolution = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info.get(), "printer-resolution")) {
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        const int x = ippGetResolution(resolution, 0, &y, &units);
        // A resolution per centimetre is converted and rounded: 118 gives 299.72, plus 0.5, cut to
        // 300 dpi.
        if (x > 0)
            page.dpi = units == IPP_RES_PER_INCH ? x : int(x * 2.54 + 0.5);
    }
    return page;
}

// cupsFinishDocument returns the last status it knows, which stays
// successful-ok when the connection breaks before the answer comes (the
// scheduler died mid-upload): only an answer that says so counts as success.
bool finishDocument(const std::string& destination)
{
    // Must be the same resource that cupsStartDocument posted to.
    const std::string resource = "/printers/" + destination;
    faults::point("cupsGetResponse");
    ipp_t* response = cupsGetResponse(CUPS_HTTP_DEFAULT, resource.c_str());
    // Successful statuses run from 0 to this bound, so a warning such as ignored attributes still
    // passes, while 0x0404 or a missing response does not.
    const bool accepted = response && ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    ippDelete(response);
    return accepted;
}

} // namespace

namespace cups {

std::vector<std::string> destinationNames()
{
    faults::point("cupsGetDests2");
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<std::string> names;
    // An instance is a saved set of options under the same printer name; skipping it keeps that
    // printer from being listed twice.
    for (int i = 0; i < count; ++i)
        if (!dests[i].instance)
            names.emplace_back(dests[i].name);
    cupsFreeDests(count, dests);
    return names;
}

Destination openDestination(const std::string& name)
{
    DestPtr dest = findDestination(name);
    // Only an explicit "false" refuses; a destination without this option is taken as accepting.
    if (option(*dest, "printer-is-accepting-jobs") == "false") {
        std::string reason = stateMessage(*dest);
        if (reason.empty())
            reason = "printer-is-accepting-jobs false";
        throw Exception(std::string("프린터 '") + dest->name + "'이(가) 인쇄 작업을 받지 않습니다: " + reason);
    }
    return {dest->name, pageSetupOf(dest.get())};
}

void submitPdf(const std::string& destination, const char* data, std::size_t size, int copies)
{
    const char* name = destination.c_str();
    cups_option_t* options = nullptr;
    int optionCount = 0;
    // One copy or fewer adds no option and leaves the number to the printer's default.
    if (copies > 1)
        optionCount = cupsAddOption("copies", std::to_string(copies).c_str(), optionCount, &options);
    faults::point("cupsCreateJob");
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name, nullptr, optionCount, options);
    // Freed before the check, so that the throw below does not leak the options.
    cupsFreeOptions(optionCount, options);
    if (job == 0) {
        if (serviceUnreachable())
            raiseUnreachable();
        throw Exception("인쇄 작업을 보낼 수 없습니다: " + lastError());
    }

    // Until the service has confirmed the whole document, the job it holds is
    // incomplete and must not print: it is purged on every way out but success.
    struct PurgeUnlessSent {
        const char* name;
        int job;
        bool sent = false;
        // Runs after the exception's text has been built, so the cancel request cannot overwrite
        // the error being reported. The final 1 purges the job rather than just cancelling it.
        ~PurgeUnlessSent()
        {
            if (!sent)
                cupsCancelJob2(CUPS_HTTP_DEFAULT, name, job, 1);
        }
    } purge{name, job};

    faults::point("cupsStartDocument");
    // The last argument marks this as the job's only document, so the service need not wait for
    // more.
    bool sent = cupsStartDocument(CUPS_HTTP_DEFAULT, name, job, nullptr, CUPS_FORMAT_PDF, 1) == HTTP_STATUS_CONTINUE;
    if (sent) {
        faults::point("cupsWriteRequestData");
        // The result is kept rather than thrown on, because the answer must still be read;
        // finishDocument stands first in the && below so that a failed write does not skip it.
        sent = cupsWriteRequestData(CUPS_HTTP_DEFAULT, data, size) == HTTP_STATUS_CONTINUE;
        // A started document is always finished: that reads the service's answer.
        sent = finishDocument(name) && sent;
    }
    if (!sent)
        throw Exception("인쇄 작업을 보낼 수 없습니다: " + lastError());
    // Must stay the last step: set any earlier, a failure would leave the incomplete job in the
    // queue.
    purge.sent = true;
}

} // namespace cups
