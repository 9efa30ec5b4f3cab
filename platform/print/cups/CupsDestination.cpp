#include "CupsDestination.h"

#include "CupsConnection.h"
#include "Exception.h"
#include "FaultPoint.h"
#include "PrintServiceMessages.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>

namespace {

constexpr int kFallbackDpi = 300;

struct DestFree {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestFree>;

struct InfoFree {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using InfoPtr = std::unique_ptr<cups_dinfo_t, InfoFree>;

struct IppFree {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppFree>;

std::string optionOf(const cups_dest_t& dest, const char* name)
{
    const char* value = cupsGetOption(name, dest.num_options, dest.options);
    return value ? value : "";
}

// The destination's options that describe the printer rather than a job.
bool describesPrinter(const std::string& name)
{
    if (name.rfind("printer-", 0) == 0)
        return name != "printer-resolution";
    return name == "device-uri" || name == "marker-change-time" || name == "auth-info-required"
        || name == "member-uris";
}

// "landscape" is the short form of orientation-requested=4; a layer that sets
// either decides the orientation for the layers below it.
bool setsOrientation(const std::string& name) { return name == "orientation-requested" || name == "landscape"; }

// The first failure of a request in the user's words, after what failed.
[[noreturn]] void raise(const CupsConnection& connection, const std::string& what, const std::string& refusal)
{
    const std::string transport = connection.transportFailure();
    if (!transport.empty())
        throw Exception(what.empty() ? transport : what + transport);
    throw Exception(what + refusal);
}

// What an injected refusal leaves: the service refuses a request in a version
// of the protocol it does not speak, and libcups keeps its answer as the last
// error, as after any refused request. The status is the service's own.
ipp_status_t refusedByService(http_t* http)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippSetVersion(request, 9, 9);
    ippDelete(cupsDoRequest(http, request, "/"));
    return cupsLastError();
}

// What an injected break of the connection leaves: the socket shut down both
// ways under libcups, as when the service goes away.
void brokenConnection(http_t* http)
{
    if (const int fd = httpGetFd(http); fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

std::string resourceOf(const std::string& uri)
{
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource)
        < HTTP_URI_STATUS_OK)
        return "/";
    return resource;
}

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

void cancelLeftovers(CupsConnection& connection)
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
    try {
        const std::lock_guard<std::mutex> lock(leftoversMutex);
        leftovers.push_back({server, printer, job});
    } catch (...) {
        // Out of memory: the job stays held in the queue.
    }
}

int parseOrientation(const std::string& value)
{
    if (value == "4" || value == "landscape")
        return 4;
    if (value == "5" || value == "reverse-landscape")
        return 5;
    if (value == "6" || value == "reverse-portrait")
        return 6;
    return 3;
}

// "600dpi", "600x300dpi", "236dpcm": dots per inch across, 0 when unreadable.
int parseResolution(const std::string& value)
{
    char* end = nullptr;
    const long across = std::strtol(value.c_str(), &end, 10);
    if (across <= 0)
        return 0;
    if (*end == 'x')
        std::strtol(end + 1, &end, 10);
    if (std::strcmp(end, "dpcm") == 0)
        return int(across * 2.54 + 0.5);
    return std::strcmp(end, "dpi") == 0 ? int(across) : 0;
}

PageSetup fromSize(const cups_size_t& size)
{
    // cups_size_t is in hundredths of millimetres.
    PageSetup page;
    page.media = size.media;
    page.widthMm = size.width / 100.0;
    page.lengthMm = size.length / 100.0;
    page.leftMm = size.left / 100.0;
    page.bottomMm = size.bottom / 100.0;
    page.rightMm = size.right / 100.0;
    page.topMm = size.top / 100.0;
    return page;
}

// A paper known by name to CUPS' table of sizes, without margins.
std::optional<PageSetup> paperByName(const std::string& name)
{
    // libpaper's names ("a4", "letter") are the descriptions' names in lower case.
    std::string capitalized = name;
    if (!capitalized.empty())
        capitalized[0] = char(std::toupper(static_cast<unsigned char>(capitalized[0])));
    pwg_media_t* media = pwgMediaForPWG(name.c_str());
    if (!media)
        media = pwgMediaForLegacy(name.c_str());
    if (!media)
        media = pwgMediaForPPD(name.c_str());
    if (!media)
        media = pwgMediaForPPD(capitalized.c_str());
    if (!media)
        return std::nullopt;
    PageSetup page;
    page.media = media->pwg;
    page.widthMm = media->width / 100.0;
    page.lengthMm = media->length / 100.0;
    return page;
}

// The system's default paper, as libpaper reads it: PAPERSIZE, else the file
// PAPERCONF or /etc/papersize names; A4 when none says.
PageSetup systemPaper()
{
    std::string name;
    if (const char* size = std::getenv("PAPERSIZE"))
        name = size;
    if (name.empty()) {
        const char* conf = std::getenv("PAPERCONF");
        std::ifstream file(conf && *conf ? conf : "/etc/papersize");
        std::string line;
        while (name.empty() && std::getline(file, line)) {
            const std::size_t start = line.find_first_not_of(" \t");
            if (start == std::string::npos || line[start] == '#')
                continue;
            name = line.substr(start, line.find_first_of(" \t\r", start) - start);
        }
    }
    if (std::optional<PageSetup> paper = paperByName(name))
        return *paper;
    return *paperByName("iso_a4_210x297mm");
}

} // namespace

struct CupsDestination::Data {
    mutable CupsConnection connection; // waited on also by what only reads the destination
    DestPtr dest;
    InfoPtr info;
    JobOptions chosen;
    std::string name;
    std::string instance;
    PageSetup page;

    http_t* http() const { return connection.get(); }

    std::string chosenOrSaved(const std::string& option) const
    {
        if (auto it = chosen.find(option); it != chosen.end())
            return it->second;
        return optionOf(*dest, option.c_str());
    }

    std::string queueDefault(const char* option) const
    {
        ipp_attribute_t* attribute = cupsFindDestDefault(http(), dest.get(), info.get(), option);
        if (!attribute)
            return {};
        char value[1024] = "";
        ippAttributeString(attribute, value, sizeof value);
        return std::strcmp(value, "no-value") == 0 ? "" : value;
    }

    void find(const PrinterChoice& choice);
    void requireAccepting();
    void readInfo();
    PageSetup paperOf(const std::string& media) const;
    std::optional<PageSetup> queuePaper(cups_dest_t* dest, cups_dinfo_t* info) const;
    PageSetup defaultPaper() const;
    void layOut();
    JobOptions jobOptions() const;
};

void CupsDestination::Data::find(const PrinterChoice& choice)
{
    const char* wanted = choice.name.empty() ? nullptr : choice.name.c_str();
    const char* instance = choice.instance.empty() ? nullptr : choice.instance.c_str();
    {
        const CupsConnection::Request request(connection);
        if (faults::fails(faults::Point::CupsGetNamedDest))
            refusedByService(http());
        else
            dest.reset(cupsGetNamedDest(http(), wanted, instance));
    }
    if (!dest) {
        if (!connection.transportFailure().empty())
            raise(connection, "", "");
        // Only "not found" means the printer is not there; any other refusal is the service's.
        if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
            throw Exception(messages::refused(CupsConnection::serviceReason()));
        if (wanted)
            throw PrinterNotFound(messages::printerNotFound(choice.instance.empty() ? choice.name
                                                                                : choice.name + "/" + choice.instance));
        // No default destination: like any desktop program, take the first installed one.
        const std::vector<std::string> all = names(connection);
        if (all.empty())
            throw Exception(messages::kNoPrinter);
        const CupsConnection::Request request(connection);
        dest.reset(cupsGetNamedDest(http(), all.front().c_str(), nullptr));
        if (!dest) {
            if (!connection.transportFailure().empty())
                raise(connection, "", "");
            throw PrinterNotFound(messages::printerNotFound(all.front()));
        }
    }
    name = dest->name;
    this->instance = dest->instance ? dest->instance : "";
    // cupsGetNamedDest makes up an instance that no options file names; only
    // the full list tells whether it exists.
    if (!this->instance.empty()) {
        cups_dest_t* all = nullptr;
        const CupsConnection::Request request(connection);
        const int count = cupsGetDests2(http(), &all);
        const bool known = cupsGetDest(name.c_str(), instance, count, all) != nullptr;
        cupsFreeDests(count, all);
        if (!connection.transportFailure().empty())
            raise(connection, "", "");
        if (!known)
            throw PrinterNotFound(messages::printerNotFound(name + "/" + this->instance));
    }
}

void CupsDestination::Data::requireAccepting()
{
    if (optionOf(*dest, "printer-is-accepting-jobs") != "false")
        return;
    // The service's own words for why, such as the reason it was given for rejecting jobs.
    const std::string uri = optionOf(*dest, "printer-uri-supported");
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-state-message");
    const CupsConnection::Request waiting(connection);
    const IppPtr response(cupsDoRequest(http(), request, resourceOf(uri).c_str()));
    if (!response)
        raise(connection, "", "");
    std::string reason;
    if (ipp_attribute_t* attribute = ippFindAttribute(response.get(), "printer-state-message", IPP_TAG_TEXT))
        if (const char* text = ippGetString(attribute, 0, nullptr))
            reason = text;
    throw Exception(messages::printerNotAccepting(name, reason));
}

void CupsDestination::Data::readInfo()
{
    {
        const CupsConnection::Request request(connection);
        if (faults::fails(faults::Point::CupsCopyDestInfo))
            refusedByService(http());
        else
            info.reset(cupsCopyDestInfo(http(), dest.get()));
    }
    if (!info)
        raise(connection, "", messages::refused(CupsConnection::serviceReason()));
}

PageSetup CupsDestination::Data::paperOf(const std::string& media) const
{
    // A saved media may name the paper with its source or type ("A4,Tray1").
    std::vector<std::string> names{media};
    if (media.find(',') != std::string::npos) {
        std::size_t start = 0;
        for (std::size_t comma; (comma = media.find(',', start)) != std::string::npos; start = comma + 1)
            names.push_back(media.substr(start, comma - start));
        names.push_back(media.substr(start));
    }
    // A queue that lists no papers (a raw queue) still prints on a paper CUPS knows.
    const bool listsPapers = cupsFindDestSupported(http(), dest.get(), info.get(), "media") != nullptr;
    for (const std::string& name : names) {
        // The queue's list knows papers by their PWG names only ("A4" is iso_a4_210x297mm).
        const std::optional<PageSetup> known = paperByName(name);
        for (const std::string& pwg : {name, known ? known->media : name}) {
            cups_size_t size{};
            if (cupsGetDestMediaByName(http(), dest.get(), info.get(), pwg.c_str(), CUPS_MEDIA_FLAGS_DEFAULT, &size))
                return fromSize(size);
        }
        if (!listsPapers && known)
            return *known;
    }
    throw Exception(messages::paperNotKnown(this->name, media));
}

// The paper a queue prints on when a job names none: media-col-default, else media-default.
std::optional<PageSetup> CupsDestination::Data::queuePaper(cups_dest_t* queue, cups_dinfo_t* queueInfo) const
{
    if (ipp_attribute_t* col = cupsFindDestDefault(http(), queue, queueInfo, "media-col")) {
        ipp_t* media = ippGetCollection(col, 0);
        ipp_attribute_t* sizeAttr = ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION);
        ipp_t* size = sizeAttr ? ippGetCollection(sizeAttr, 0) : nullptr;
        const auto integer = [](ipp_t* collection, const char* member) {
            ipp_attribute_t* attribute = ippFindAttribute(collection, member, IPP_TAG_INTEGER);
            return attribute ? ippGetInteger(attribute, 0) : 0;
        };
        cups_size_t paper{};
        paper.width = integer(size, "x-dimension");
        paper.length = integer(size, "y-dimension");
        if (paper.width > 0 && paper.length > 0) {
            paper.left = integer(media, "media-left-margin");
            paper.bottom = integer(media, "media-bottom-margin");
            paper.right = integer(media, "media-right-margin");
            paper.top = integer(media, "media-top-margin");
            PageSetup page = fromSize(paper);
            page.media = mediaName(page.widthMm, page.lengthMm);
            return page;
        }
    }
    if (ipp_attribute_t* keyword = cupsFindDestDefault(http(), queue, queueInfo, "media")) {
        cups_size_t size{};
        if (const char* media = ippGetString(keyword, 0, nullptr))
            if (cupsGetDestMediaByName(http(), queue, queueInfo, media, CUPS_MEDIA_FLAGS_DEFAULT, &size))
                return fromSize(size);
    }
    return std::nullopt;
}

PageSetup CupsDestination::Data::defaultPaper() const
{
    if (std::optional<PageSetup> paper = queuePaper(dest.get(), info.get()))
        return *paper;
    // A class says nothing of paper itself: its first member does.
    const std::string type = optionOf(*dest, "printer-type");
    if (!type.empty() && (std::strtol(type.c_str(), nullptr, 10) & CUPS_PRINTER_CLASS)) {
        const std::string uri = optionOf(*dest, "printer-uri-supported");
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "member-names");
        const IppPtr response([&] {
            const CupsConnection::Request waiting(connection);
            return cupsDoRequest(http(), request, resourceOf(uri).c_str());
        }());
        if (!response && !connection.transportFailure().empty())
            raise(connection, "", "");
        ipp_attribute_t* members = ippFindAttribute(response.get(), "member-names", IPP_TAG_NAME);
        if (const char* first = members ? ippGetString(members, 0, nullptr) : nullptr) {
            const DestPtr member([&] {
                const CupsConnection::Request waiting(connection);
                return cupsGetNamedDest(http(), first, nullptr);
            }());
            const InfoPtr memberInfo([&]() -> cups_dinfo_t* {
                const CupsConnection::Request waiting(connection);
                return member ? cupsCopyDestInfo(http(), member.get()) : nullptr;
            }());
            if (!connection.transportFailure().empty())
                raise(connection, "", "");
            if (memberInfo)
                if (std::optional<PageSetup> paper = queuePaper(member.get(), memberInfo.get()))
                    return *paper;
        }
    }
    // A queue that tells nothing (a raw queue) prints on the system's paper, without margins.
    return systemPaper();
}

void CupsDestination::Data::layOut()
{
    const std::string media = chosenOrSaved("media");
    page = media.empty() ? defaultPaper() : paperOf(media);

    std::string orientation;
    if (chosen.count("orientation-requested"))
        orientation = chosen.at("orientation-requested");
    else if (chosen.count("landscape"))
        orientation = "4";
    else if (const std::string saved = optionOf(*dest, "orientation-requested"); !saved.empty())
        orientation = saved;
    else if (cupsGetOption("landscape", dest->num_options, dest->options))
        orientation = "4";
    else
        orientation = queueDefault("orientation-requested");
    page.orientation = parseOrientation(orientation);

    page.dpi = parseResolution(chosenOrSaved("printer-resolution"));
    if (!page.dpi)
        page.dpi = parseResolution(chosenOrSaved("Resolution"));
    if (!page.dpi)
        page.dpi = parseResolution(queueDefault("printer-resolution"));
    if (!page.dpi)
        page.dpi = kFallbackDpi;
}

// What lp sends: the destination's saved options, with the chosen ones over them.
JobOptions CupsDestination::Data::jobOptions() const
{
    JobOptions options;
    const bool orientationChosen = chosen.count("orientation-requested") || chosen.count("landscape");
    for (int i = 0; i < dest->num_options; ++i) {
        const std::string option = dest->options[i].name;
        if (!describesPrinter(option) && !(orientationChosen && setsOrientation(option)))
            options[option] = dest->options[i].value;
    }
    for (const auto& [option, value] : chosen)
        options[option] = value;
    // The document is laid out on the queue's own paper: the job asks for the same.
    if (!options.count("media") && !page.media.empty())
        options["media"] = page.media;
    return options;
}

CupsDestination::CupsDestination() : d_(std::make_unique<Data>()) {}

CupsDestination::~CupsDestination() = default;

void CupsDestination::open(const PrinterChoice& choice)
{
    d_->chosen = choice.options;
    d_->connection.open();
    cancelLeftovers(d_->connection);
    d_->find(choice);
    d_->requireAccepting();
    d_->readInfo();
    d_->layOut();
}

void CupsDestination::interrupt() { d_->connection.interrupt(); }

const std::string& CupsDestination::name() const { return d_->name; }

const std::string& CupsDestination::instance() const { return d_->instance; }

const PageSetup& CupsDestination::page() const { return d_->page; }

std::string CupsDestination::option(const std::string& name) const
{
    std::string value = d_->chosenOrSaved(name);
    return value.empty() ? d_->queueDefault(name.c_str()) : value;
}

void CupsDestination::submitPdf(const char* data, std::size_t size, const std::string& title)
{
    CupsConnection& connection = d_->connection;
    // The job is created held and released only once the service has
    // confirmed the whole document: a job whose upload was cut off, stalled or
    // stopped can never print, even when the rest of its document reaches the
    // service later, or the service gives up waiting for it. A hold the user
    // asked for is left as it is.
    JobOptions jobOptions = d_->jobOptions();
    const auto hold = jobOptions.find("job-hold-until");
    const bool holdUntilSent = hold == jobOptions.end() || hold->second.empty() || hold->second == "no-hold";
    if (holdUntilSent)
        jobOptions["job-hold-until"] = "indefinite";
    struct Options {
        int count = 0;
        cups_option_t* list = nullptr;
        ~Options() { cupsFreeOptions(count, list); }
    } options;
    for (const auto& [option, value] : jobOptions)
        options.count = cupsAddOption(option.c_str(), value.c_str(), options.count, &options.list);

    // Each request has the bound to be answered in.
    const auto answered = [&connection](auto&& call) {
        const CupsConnection::Request request(connection);
        return call();
    };
    int job = 0;
    const ipp_status_t created = answered([&] {
        if (faults::fails(faults::Point::CupsCreateDestJob))
            return refusedByService(d_->http());
        return cupsCreateDestJob(d_->http(), d_->dest.get(), d_->info.get(), &job, title.c_str(), options.count,
                                 options.list);
    });
    if (job == 0 || created > IPP_STATUS_OK_EVENTS_COMPLETE) {
        const std::string why = created == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS
            ? messages::printerNotAccepting(d_->name, CupsConnection::serviceReason())
            : messages::refused(CupsConnection::serviceReason());
        raise(connection, messages::jobNotSent(""), why);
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
            if (connection.stalled()) {
                try {
                    const std::lock_guard<std::mutex> lock(leftoversMutex);
                    leftovers.push_back({connection.server(), printer, job});
                } catch (...) {
                    // Out of memory: the job stays held in the queue.
                }
            } else {
                cancelNow(connection.server(), printer, job);
            }
        }
    } cancel{connection, d_->name, job};

    const std::string uri = optionOf(*d_->dest, "printer-uri-supported");
    const std::string resource = resourceOf(uri);
    bool sent = answered([&] {
        if (faults::fails(faults::Point::CupsStartDestDocument)) {
            refusedByService(d_->http());
            return HTTP_STATUS_ERROR;
        }
        return cupsStartDestDocument(d_->http(), d_->dest.get(), d_->info.get(), job, title.c_str(),
                                     CUPS_FORMAT_PDF, 0, nullptr, 1);
    }) == HTTP_STATUS_CONTINUE;
    if (sent) {
        sent = answered([&] {
            if (faults::fails(faults::Point::CupsWriteRequestData)) {
                brokenConnection(d_->http());
                return HTTP_STATUS_ERROR;
            }
            return cupsWriteRequestData(d_->http(), data, size);
        }) == HTTP_STATUS_CONTINUE;
        // A started document is always finished: that reads the service's answer.
        // cupsFinishDestDocument returns the last status it knows, which stays
        // successful-ok when the connection breaks before the answer comes: only
        // an answer that says so counts as success.
        const IppPtr response(answered([&] {
            if (faults::fails(faults::Point::CupsGetResponse))
                brokenConnection(d_->http());
            return cupsGetResponse(d_->http(), resource.c_str());
        }));
        sent = sent && response && ippGetStatusCode(response.get()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    }
    if (sent && holdUntilSent) {
        ipp_t* request = ippNewRequest(IPP_OP_RELEASE_JOB);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        const IppPtr response(answered([&] {
            if (faults::fails(faults::Point::ReleaseJob)) {
                ippDelete(request);
                refusedByService(d_->http());
                return static_cast<ipp_t*>(nullptr);
            }
            return cupsDoRequest(d_->http(), request, resource.c_str());
        }));
        sent = response && ippGetStatusCode(response.get()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    }
    if (!sent) {
        std::string reason = CupsConnection::serviceReason();
        raise(connection, messages::jobNotSent(""),
              reason.empty() ? messages::kConnectionLost : messages::refused(reason));
    }
    cancel.sent = true;
}

std::vector<std::string> CupsDestination::names(CupsConnection& connection)
{
    try {
        connection.open();
    } catch (const Exception&) {
        if (connection.interrupted())
            throw;
        return {}; // no service, no printers
    }
    cancelLeftovers(connection);
    struct Dests {
        int count = 0;
        cups_dest_t* list = nullptr;
        ~Dests() { cupsFreeDests(count, list); }
    } dests;
    {
        const CupsConnection::Request request(connection);
        if (faults::fails(faults::Point::CupsGetDests2))
            refusedByService(connection.get());
        else
            dests.count = cupsGetDests2(connection.get(), &dests.list);
    }
    if (dests.count == 0 && !connection.transportFailure().empty())
        raise(connection, "", "");
    std::vector<std::string> names;
    for (int i = 0; i < dests.count; ++i)
        if (!dests.list[i].instance)
            names.emplace_back(dests.list[i].name);
    return names;
}

std::string CupsDestination::mediaName(double widthMm, double lengthMm)
{
    const int width = int(widthMm * 100 + 0.5);
    const int length = int(lengthMm * 100 + 0.5);
    if (pwg_media_t* media = pwgMediaForSize(width, length))
        return media->pwg;
    // A size CUPS has no name for is named by its dimensions.
    char name[128] = "";
    pwgFormatSizeName(name, sizeof name, "custom", nullptr, width, length, nullptr);
    return name;
}
