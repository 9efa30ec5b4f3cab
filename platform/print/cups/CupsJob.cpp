#include "CupsJob.h"

#include "CupsCalls.h"
#include "CupsConnection.h"
#include "FaultPoint.h"
#include "PrintServiceMessages.h"

#include <mutex>
#include <utility>
#include <vector>

using namespace cupscalls;

namespace {

// Jobs created whose document did not arrive whole, which could not be
// cancelled at once (the service stalled or went away): they are cancelled as
// soon as the same service answers again. Until then they are held and do not print.
struct Leftover {
    std::string server;
    std::string printer;
    int job;
};
std::mutex leftoversMutex;
std::vector<Leftover> leftovers;

void cancelLater(const std::string& server, const std::string& printer, int job) noexcept
{
    try {
        const std::lock_guard<std::mutex> lock(leftoversMutex);
        leftovers.push_back({server, printer, job});
    } catch (...) {
        // Out of memory: the job stays held in the queue.
    }
}

void cancelNow(const std::string& server, const std::string& printer, int job) noexcept
{
    try {
        CupsConnection connection;
        connection.open();
        {
            const CupsConnection::Request request(connection);
            cupsCancelJob2(connection.get(), printer.c_str(), job, 0);
        }
        if (connection.transportFailure().empty())
            return;
    } catch (...) {
    }
    cancelLater(server, printer, job);
}

// Until the service has confirmed the whole document, the job it holds is
// incomplete and must not print: it is cancelled on every way out but success.
struct CancelUnlessSent {
    const CupsConnection& connection;
    const std::string& printer;
    int job;
    bool sent = false;
    ~CancelUnlessSent()
    {
        if (sent)
            return;
        // A silent service would only keep us waiting now: the job goes when it answers again.
        if (connection.stalled())
            cancelLater(connection.server(), printer, job);
        else
            cancelNow(connection.server(), printer, job);
    }
};

// libcups' list of a job's options, freed with it.
struct OptionList {
    explicit OptionList(const JobOptions& options)
    {
        for (const auto& [option, value] : options)
            count = cupsAddOption(option.c_str(), value.c_str(), count, &list);
    }
    ~OptionList() { cupsFreeOptions(count, list); }
    OptionList(const OptionList&) = delete;
    OptionList& operator=(const OptionList&) = delete;

    int count = 0;
    cups_option_t* list = nullptr;
};

} // namespace

CupsJob::CupsJob(CupsConnection& connection, cups_dest_t* dest, cups_dinfo_t* info, std::string printer)
    : connection_(connection), dest_(dest), info_(info), printer_(std::move(printer)),
      uri_(optionOf(*dest, "printer-uri-supported"))
{
}

template <class Call>
auto CupsJob::answered(Call&& call)
{
    const CupsConnection::Request request(connection_);
    return call();
}

void CupsJob::cancelLeftovers(CupsConnection& connection)
{
    const std::lock_guard<std::mutex> lock(leftoversMutex);
    for (auto it = leftovers.begin(); it != leftovers.end();) {
        if (it->server != connection.server()) {
            ++it;
            continue;
        }
        {
            const CupsConnection::Request request(connection);
            cupsCancelJob2(connection.get(), it->printer.c_str(), it->job, 0);
        }
        if (!connection.transportFailure().empty())
            raise(connection, "", "");
        // Cancelled, or gone or finished already, or refused for good: the
        // service has answered either way.
        it = leftovers.erase(it);
    }
}

TakenJob CupsJob::submitPdf(JobOptions options, const char* data, std::size_t size, const std::string& title)
{
    // A hold the user asked for is left as it is.
    const auto hold = options.find("job-hold-until");
    const bool holdUntilSent = hold == options.end() || hold->second.empty() || hold->second == "no-hold";
    if (holdUntilSent)
        options["job-hold-until"] = "indefinite";
    create(options, title);
    // Cancelled on its queue, by the name the service gives it.
    const std::string queue = dest_->name ? dest_->name : "";
    CancelUnlessSent cancel{connection_, queue, id_};
    bool sent = sendDocument(data, size, title);
    if (sent && holdUntilSent)
        sent = release();
    if (!sent) {
        const std::string reason = CupsConnection::serviceReason();
        raise(connection_, messages::jobNotSent(""), reason.empty() ? messages::kConnectionLost : connection_.refusal());
    }
    cancel.sent = true;
    return {connection_.server(), connection_.port(), printer_, uri_, id_};
}

void CupsJob::create(const JobOptions& options, const std::string& title)
{
    const OptionList list(options);
    http_t* http = connection_.get();
    const ipp_status_t created = answered([&] {
        if (faults::fails(faults::Point::CupsCreateDestJob))
            return refusedByService(http);
        return cupsCreateDestJob(http, dest_, info_, &id_, title.c_str(), list.count, list.list);
    });
    if (id_ == 0 || created > IPP_STATUS_OK_EVENTS_COMPLETE) {
        const std::string why = created == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS
            ? messages::printerNotAccepting(printer_, CupsConnection::serviceReason())
            : connection_.refusal();
        raise(connection_, messages::jobNotSent(""), why);
    }
}

// True when the service confirmed the whole document.
bool CupsJob::sendDocument(const char* data, std::size_t size, const std::string& title)
{
    http_t* http = connection_.get();
    bool sent = answered([&] {
        if (faults::fails(faults::Point::CupsStartDestDocument)) {
            refusedByService(http);
            return HTTP_STATUS_ERROR;
        }
        return cupsStartDestDocument(http, dest_, info_, id_, title.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1);
    }) == HTTP_STATUS_CONTINUE;
    if (!sent)
        return false;
    sent = answered([&] {
        if (faults::fails(faults::Point::CupsWriteRequestData)) {
            brokenConnection(http);
            return HTTP_STATUS_ERROR;
        }
        return cupsWriteRequestData(http, data, size);
    }) == HTTP_STATUS_CONTINUE;
    // A started document is always finished: that reads the service's answer.
    // cupsFinishDestDocument returns the last status it knows, which stays
    // successful-ok when the connection breaks before the answer comes: only
    // an answer that says so counts as success.
    const IppPtr response(answered([&] {
        if (faults::fails(faults::Point::CupsGetResponse))
            brokenConnection(http);
        return cupsGetResponse(http, resourceOf(uri_).c_str());
    }));
    return sent && response && ippGetStatusCode(response.get()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

// True when the service released the held job.
bool CupsJob::release()
{
    ipp_t* request = ippNewRequest(IPP_OP_RELEASE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri_.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id_);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    http_t* http = connection_.get();
    const IppPtr response(answered([&] {
        if (faults::fails(faults::Point::ReleaseJob)) {
            ippDelete(request);
            refusedByService(http);
            return static_cast<ipp_t*>(nullptr);
        }
        return cupsDoRequest(http, request, resourceOf(uri_).c_str());
    }));
    return response && ippGetStatusCode(response.get()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
}
