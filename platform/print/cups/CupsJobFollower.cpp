#include "CupsJobFollower.h"

#include "CupsCalls.h"
#include "CupsConnection.h"
#include "Exception.h"
#include "PrintServiceMessages.h"

#include <cups/cups.h>
#include <pthread.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace cupscalls;

namespace {

std::string textOf(ipp_t* response, const char* name)
{
    ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ZERO);
    const char* text = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
    return text ? text : "";
}

int enumOf(ipp_t* response, const char* name)
{
    ipp_attribute_t* attribute = ippFindAttribute(response, name, IPP_TAG_ENUM);
    return attribute ? ippGetInteger(attribute, 0) : 0;
}

// The printer's own message, then its state reasons in words; a reason with
// no words (one that comes and goes while a page goes out, or that the
// message says itself, as aborted-by-system) is left out, never shown as its
// keyword.
std::string wordsOf(ipp_t* response, const char* message, const char* reasons)
{
    const std::string words = textOf(response, message);
    std::vector<std::string> said;
    if (ipp_attribute_t* attribute = ippFindAttribute(response, reasons, IPP_TAG_KEYWORD))
        for (int i = 0; i < ippGetCount(attribute); ++i)
            if (const char* reason = ippGetString(attribute, i, nullptr)) {
                std::string reasonWords = messages::reasonWords(reason);
                if (!reasonWords.empty() && std::find(said.begin(), said.end(), reasonWords) == said.end())
                    said.push_back(std::move(reasonWords));
            }
    std::string reasonsSaid;
    for (const std::string& reasonWords : said)
        reasonsSaid += (reasonsSaid.empty() ? "" : ", ") + reasonWords;
    if (reasonsSaid.empty())
        return words;
    return words.empty() ? reasonsSaid : words + " (" + reasonsSaid + ")";
}

// One request about a job or its printer, on the printer's resource.
ipp_t* request(ipp_op_t operation, const TakenJob& job, const std::vector<const char*>& attributes)
{
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, job.uri.c_str());
    if (operation == IPP_OP_GET_JOB_ATTRIBUTES)
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job.id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(attributes.size()),
                  nullptr, attributes.data());
    return request;
}

std::string serviceOf(const TakenJob& job) { return job.server + ":" + std::to_string(job.port); }

} // namespace

CupsJobFollower::CupsJobFollower(Tell tell) : tell_(std::move(tell)) {}

CupsJobFollower::~CupsJobFollower() { stop(); }

void CupsJobFollower::follow(TakenJob job) noexcept
{
    try {
        const std::lock_guard<std::mutex> lock(mutex_);
        given_.push_back({std::move(job)});
        if (!running_) {
            // The last one has ended, or is about to: it takes nothing more.
            if (thread_.joinable())
                thread_.join();
            thread_ = std::thread([this] { run(); });
            running_ = true;
        }
    } catch (...) {
        // No thread or no memory to follow it: the job prints or fails untold.
        return;
    }
    changed_.notify_all();
}

void CupsJobFollower::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        for (const auto& [service, connection] : connections_)
            connection->interrupt();
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
    const std::lock_guard<std::mutex> lock(mutex_);
    given_.clear();
    stopping_ = false;
}

bool CupsJobFollower::running() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void CupsJobFollower::run()
{
    pthread_setname_np(pthread_self(), "job follower");
    std::vector<Followed> followed;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        for (Followed& given : given_)
            followed.push_back(std::move(given));
        given_.clear();
        if (followed.empty())
            break;
        lock.unlock();
        for (auto it = followed.begin(); it != followed.end();)
            it = askSafely(*it) ? it + 1 : followed.erase(it);
        lock.lock();
        // A job given meanwhile is asked about at once.
        changed_.wait_for(lock, kInterval, [this] { return stopping_ || !given_.empty(); });
    }
    connections_.clear();
    running_ = false;
}

// Short of memory, a job is no longer followed rather than told twice.
bool CupsJobFollower::askSafely(Followed& followed) noexcept
{
    try {
        return ask(followed);
    } catch (...) {
        return false;
    }
}

CupsConnection* CupsJobFollower::connectionFor(const TakenJob& job)
{
    CupsConnection* connection = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return nullptr;
        std::unique_ptr<CupsConnection>& owned = connections_[serviceOf(job)];
        if (!owned) {
            owned = std::make_unique<CupsConnection>();
            // Nobody waits on a follower: a job whose service wants a login is not followed.
            owned->askNoLogin();
        }
        connection = owned.get();
    }
    try {
        // Once open, at once; interrupted by stop while it connects.
        connection->open(job.server, job.port);
        return connection;
    } catch (const Exception&) {
        forget(job);
        return nullptr;
    }
}

// The connection to the service of job is dropped; the next question opens a new one.
void CupsJobFollower::forget(const TakenJob& job)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(serviceOf(job));
}

// False when the connection failed; it is dropped then, and the next question opens a new one.
bool CupsJobFollower::question(CupsConnection& connection, const TakenJob& job, ipp_op_t operation,
                               const std::vector<const char*>& attributes, IppPtr& answer)
{
    {
        const CupsConnection::Request waiting(connection);
        answer.reset(cupsDoRequest(connection.get(), request(operation, job, attributes), resourceOf(job.uri).c_str()));
    }
    if (connection.transportFailure().empty())
        return true;
    // An answer larger than any real one tells nothing of the job: it is no
    // longer followed, nor is any other on that connection.
    if (connection.answerTooLarge()) {
        answer.reset();
        return true;
    }
    forget(job);
    return false;
}

bool CupsJobFollower::ask(Followed& followed)
{
    const TakenJob& job = followed.job;
    CupsConnection* connection = connectionFor(job);
    IppPtr answer;
    // A service away for now keeps its jobs: they are asked about again.
    if (!connection
        || !question(*connection, job, IPP_OP_GET_JOB_ATTRIBUTES,
                     {"job-state", "job-state-reasons", "job-printer-state-message"}, answer))
        return true;
    // Gone from the service's history, or not ours to see: nothing to tell.
    if (!answer || ippGetStatusCode(answer.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        return false;
    switch (enumOf(answer.get(), "job-state")) {
    case IPP_JSTATE_COMPLETED:
        return false;
    case IPP_JSTATE_ABORTED:
        tell_(messages::jobAborted(job.printer,
                                   wordsOf(answer.get(), "job-printer-state-message", "job-state-reasons")));
        return false;
    case IPP_JSTATE_CANCELED:
        // The program cancels only jobs it never finished sending, which it does not follow.
        tell_(messages::jobCancelled(job.printer,
                                     wordsOf(answer.get(), "job-printer-state-message", "job-state-reasons")));
        return false;
    case IPP_JSTATE_PROCESSING:
        return true;
    case IPP_JSTATE_STOPPED:
        // Stopped by the scheduler (its device could not be opened): it
        // waits for someone to restart it, whatever the printer does.
        if (!followed.toldWaiting)
            tell_(messages::jobStopped(job.printer,
                                       wordsOf(answer.get(), "job-printer-state-message", "job-state-reasons")));
        followed.toldWaiting = true;
        return true;
    default:
        break;
    }
    // Waiting: a job on a stopped printer says nothing of it itself; the printer does.
    if (followed.toldWaiting
        || !question(*connection, job, IPP_OP_GET_PRINTER_ATTRIBUTES,
                     {"printer-state", "printer-state-reasons", "printer-state-message"}, answer))
        return true;
    if (answer && enumOf(answer.get(), "printer-state") == IPP_PSTATE_STOPPED) {
        followed.toldWaiting = true;
        tell_(messages::printerStopped(job.printer,
                                       wordsOf(answer.get(), "printer-state-message", "printer-state-reasons")));
    }
    return true;
}
