#include "CupsDestination.h"

#include "CupsCalls.h"
#include "CupsConnection.h"
#include "CupsJob.h"
#include "CupsPaper.h"
#include "CupsTemporaryQueue.h"
#include "Exception.h"
#include "FaultPoint.h"
#include "PrintServiceMessages.h"

#include <cups/cups.h>

#include <strings.h>

#include <cstdlib>
#include <cstring>

using namespace cupscalls;

namespace {

constexpr int kFallbackDpi = 300;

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

// The default destination the user or the system saved (LPDEST, PRINTER,
// ~/.cups/lpoptions, the system's lpoptions), read as libcups reads it, for a
// default that is no queue of the service's.
PrinterName defaultIn(const std::string& file)
{
    PrinterName saved;
    cups_file_t* fp = cupsFileOpen(file.c_str(), "r");
    if (!fp)
        return saved;
    char line[8192];
    char* value = nullptr;
    int number = 0;
    while (cupsFileGetConf(fp, line, sizeof line, &value, &number))
        if (strcasecmp(line, "default") == 0 && value) {
            saved = PrinterName::parse(std::string_view(value, std::strcspn(value, " \t")));
            break;
        }
    cupsFileClose(fp);
    return saved;
}

PrinterName savedDefault()
{
    const char* environment = std::getenv("LPDEST");
    if (!environment && (environment = std::getenv("PRINTER")) && std::strcmp(environment, "lp") == 0)
        environment = nullptr;
    if (environment)
        return PrinterName::parse(environment);
    if (const char* home = std::getenv("HOME"))
        if (PrinterName saved = defaultIn(std::string(home) + "/.cups/lpoptions"); !saved.name.empty())
            return saved;
    const char* root = std::getenv("CUPS_SERVERROOT");
    return defaultIn(std::string(root ? root : "/etc/cups") + "/lpoptions");
}

} // namespace

struct CupsDestination::Data {
    mutable CupsConnection connection; // waited on also by what only reads the destination
    DestPtr dest;
    InfoPtr info;
    JobOptions chosen;
    PrinterName printer; // as the service names it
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
    std::string serviceDefault();
    void requireAccepting();
    void readInfo();
    void layOut();
    JobOptions jobOptions() const;
};

void CupsDestination::Data::find(const PrinterChoice& choice)
{
    // The printer asked for, in lp's order: the one chosen, else the one
    // LPDEST, PRINTER or lpoptions name. A printer named there and not found
    // ends the command: never another printer than the one asked for.
    PrinterName wanted = choice.printer;
    if (wanted.name.empty())
        wanted = choice.serviceDefault ? PrinterName{serviceDefault(), ""} : savedDefault();
    // With none named, libcups' own look-up of the default (nothing names one
    // for it either) answers with the service's default in one request.
    const auto lookUp = [&](const PrinterName& name, bool injectable) {
        const CupsConnection::Request request(connection);
        if (injectable && faults::fails(faults::Point::CupsGetNamedDest))
            refusedByService(http());
        else
            dest.reset(cupsGetNamedDest(http(), name.name.empty() ? nullptr : name.name.c_str(),
                                        name.instance.empty() ? nullptr : name.instance.c_str()));
    };
    if (!wanted.name.empty() && wanted.instance.empty() && CupsTemporaryQueue::NoQueueCanHave(wanted.name))
        dest.reset(CupsTemporaryQueue::Find(connection, wanted.name));
    else
        lookUp(wanted, true);
    if (dest && !wanted.name.empty() && !CupsTemporaryQueue::IsNamed(*dest, wanted.name))
        dest.reset(CupsTemporaryQueue::Find(connection, wanted.name));
    if (!dest) {
        if (!connection.transportFailure().empty())
            raise(connection, "", "");
        // Only "not found" means the printer is not there; any other refusal is the service's.
        if (cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND && !CupsTemporaryQueue::NoQueueCanHave(wanted.name))
            throw Exception(connection.refusal());
        if (!wanted.name.empty()) {
            // No queue of that name: a printer on the network, by the name it
            // announces, or the temporary queue made for it.
            if (wanted.instance.empty())
                dest.reset(CupsTemporaryQueue::Find(connection, wanted.name));
            // A printer found on the network earlier that is no longer announced has gone away.
            if (!dest && CupsTemporaryQueue::SeenOnNetwork(wanted.name))
                throw PrinterNotFound(messages::printerUnreachable(wanted.name));
            if (!dest)
                throw PrinterNotFound(messages::printerNotFound(wanted.text()));
        }
    }
    if (!dest) {
        // Nobody named one and the service has no default: like any desktop
        // program, take the first one.
        const std::vector<std::string> all = names(connection);
        if (all.empty())
            throw Exception(messages::kNoPrinter);
        wanted = {all.front(), ""};
        if (!CupsTemporaryQueue::NoQueueCanHave(wanted.name))
            lookUp(wanted, false);
        if (!dest && connection.transportFailure().empty())
            dest.reset(CupsTemporaryQueue::Find(connection, wanted.name));
        if (!dest) {
            if (!connection.transportFailure().empty())
                raise(connection, "", "");
            throw PrinterNotFound(messages::printerNotFound(all.front()));
        }
    }
    CupsTemporaryQueue::Seen(*dest);
    // The person knows a printer found on the network by the name it announces.
    const std::string shown = CupsTemporaryQueue::Shown(*dest);
    // A printer found on the network prints through a queue the service
    // makes for it; from then on it is a queue like any other, with the
    // options saved for it.
    if (CupsTemporaryQueue::Needed(*dest) || CupsTemporaryQueue::Waiting(*dest)) {
        const std::string queue = CupsTemporaryQueue::Make(connection, *dest);
        lookUp({queue, wanted.instance}, false);
        if (!dest) {
            if (!connection.transportFailure().empty())
                raise(connection, "", "");
            throw PrinterNotFound(messages::printerUnreachable(shown));
        }
    } else if (CupsTemporaryQueue::Gone(*dest)) {
        throw PrinterNotFound(messages::printerUnreachable(shown));
    }
    printer = {shown, dest->instance ? dest->instance : ""};
    // A destination without a name would send its job to no printer at all.
    if (printer.name.empty() || !dest->name || !*dest->name)
        throw Exception(messages::kNoDestinationName);
    // cupsGetNamedDest makes up an instance that no options file names; only
    // the full list tells whether it exists.
    if (!printer.instance.empty()) {
        cups_dest_t* all = nullptr;
        const CupsConnection::Request request(connection);
        const int count = cupsGetDests2(http(), &all);
        const bool known = cupsGetDest(dest->name, printer.instance.c_str(), count, all) != nullptr;
        cupsFreeDests(count, all);
        if (!connection.transportFailure().empty())
            raise(connection, "", "");
        if (!known)
            throw PrinterNotFound(messages::printerNotFound(printer.text()));
    }
}

// The service's own default destination (CUPS-Get-Default), whatever the
// environment and lpoptions say; empty when it has none.
std::string CupsDestination::Data::serviceDefault()
{
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    static const char* const kAttributes[] = {"printer-name"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, kAttributes);
    const IppPtr response([&] {
        const CupsConnection::Request waiting(connection);
        return cupsDoRequest(http(), request, "/");
    }());
    if (!response && !connection.transportFailure().empty())
        raise(connection, "", "");
    if (!response || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
        if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
            return {};
        throw Exception(connection.refusal());
    }
    ipp_attribute_t* name = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME);
    const char* text = name ? ippGetString(name, 0, nullptr) : nullptr;
    return text ? text : "";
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
    throw Exception(messages::printerNotAccepting(printer.name, reason));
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
        raise(connection, "", connection.refusal());
}

void CupsDestination::Data::layOut()
{
    const std::string media = chosenOrSaved("media");
    const CupsPaper paper(connection, dest.get(), info.get());
    page = media.empty() ? paper.byDefault() : paper.named(media);

    if (chosen.count("orientation-requested"))
        page.orientation = orientationOf(chosen.at("orientation-requested"));
    else if (chosen.count("landscape"))
        page.orientation = Orientation::Landscape;
    else if (const std::string saved = optionOf(*dest, "orientation-requested"); !saved.empty())
        page.orientation = orientationOf(saved);
    else if (cupsGetOption("landscape", dest->num_options, dest->options))
        page.orientation = Orientation::Landscape;
    else
        page.orientation = orientationOf(queueDefault("orientation-requested"));

    page.dpi = parseResolution(chosenOrSaved("printer-resolution"));
    if (!page.dpi)
        page.dpi = parseResolution(chosenOrSaved("Resolution"));
    if (!page.dpi)
        page.dpi = parseResolution(queueDefault("printer-resolution"));
    if (!page.dpi)
        page.dpi = kFallbackDpi;
    page.requireReal(printer.name);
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
    // The document is laid out on the queue's own paper: the job asks for the
    // same; a size made to measure by its PWG name, which every queue reads alike.
    if ((!options.count("media") || page.madeToMeasure) && !page.media.empty())
        options["media"] = page.media;
    return options;
}

CupsDestination::CupsDestination() : d_(std::make_unique<Data>()) {}

CupsDestination::~CupsDestination() = default;

void CupsDestination::open(const PrinterChoice& choice)
{
    d_->chosen = choice.options;
    d_->connection.open();
    CupsJob::cancelLeftovers(d_->connection);
    d_->find(choice);
    d_->requireAccepting();
    d_->readInfo();
    d_->layOut();
}

void CupsDestination::interrupt() { d_->connection.interrupt(); }

const PrinterName& CupsDestination::printer() const { return d_->printer; }

const PageSetup& CupsDestination::page() const { return d_->page; }

std::string CupsDestination::option(const std::string& name) const
{
    std::string value = d_->chosenOrSaved(name);
    return value.empty() ? d_->queueDefault(name.c_str()) : value;
}

TakenJob CupsDestination::submitPdf(const char* data, std::size_t size, const std::string& title)
{
    return CupsJob(d_->connection, d_->dest.get(), d_->info.get(), d_->printer.name)
        .submitPdf(d_->jobOptions(), data, size, title);
}

namespace {

struct Dests {
    int count = 0;
    cups_dest_t* list = nullptr;
    Dests() = default;
    Dests(const Dests&) = delete;
    Dests& operator=(const Dests&) = delete;
    ~Dests() { cupsFreeDests(count, list); }
};

// Every destination: the service's queues, the printers it finds on the
// network, and their instances in lpoptions. Raises when the service cannot
// be asked or refuses: only its answer tells that there is no printer.
void listAll(CupsConnection& connection, Dests& dests)
{
    connection.open();
    CupsJob::cancelLeftovers(connection);
    {
        const CupsConnection::Request request(connection);
        if (faults::fails(faults::Point::CupsGetDests2))
            refusedByService(connection.get());
        else
            dests.count = cupsGetDests2(connection.get(), &dests.list);
    }
    // A list that came although a login was declined on the way (libcups
    // looks the default up after it) ends the command all the same.
    if ((dests.count == 0 || connection.loginDeclined()) && !connection.transportFailure().empty())
        raise(connection, "", "");
    // An empty list answered "not found" means no printer; any other status is a refusal.
    if (dests.count == 0 && cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE
        && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        throw Exception(connection.refusal());
}

} // namespace

std::vector<std::string> CupsDestination::names(CupsConnection& connection)
{
    Dests dests;
    std::vector<std::string> names;
    listAll(connection, dests);
    // Printers on the network by the names they announce (libcups' own list
    // looks too briefly, and merges names beyond ASCII).
    dests.count = CupsTemporaryQueue::Listed(dests.count, &dests.list);
    for (int i = 0; i < dests.count; ++i)
        if (!dests.list[i].instance)
            names.emplace_back(dests.list[i].name);
    return names;
}

std::string CupsDestination::mediaName(double widthMm, double lengthMm)
{
    return CupsPaper::mediaName(widthMm, lengthMm);
}
