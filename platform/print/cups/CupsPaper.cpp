#include "CupsPaper.h"

#include "CupsCalls.h"
#include "CupsConnection.h"
#include "CupsCustomPaper.h"
#include "Exception.h"
#include "PrintServiceMessages.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <vector>

using namespace cupscalls;

namespace {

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

CupsPaper::CupsPaper(CupsConnection& connection, cups_dest_t* dest, cups_dinfo_t* info)
    : connection_(connection), dest_(dest), info_(info)
{
}

http_t* CupsPaper::http() const { return connection_.get(); }

PageSetup CupsPaper::named(const std::string& media) const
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
    const bool listsPapers = cupsFindDestSupported(http(), dest_, info_, "media") != nullptr;
    const CupsCustomPaper custom(connection_, dest_, info_);
    for (const std::string& name : names) {
        if (std::optional<PageSetup> page = custom.named(name))
            return *page;
        // The queue's list knows papers by their PWG names only ("A4" is iso_a4_210x297mm).
        const std::optional<PageSetup> known = paperByName(name);
        for (const std::string& pwg : {name, known ? known->media : name}) {
            cups_size_t size{};
            if (cupsGetDestMediaByName(http(), dest_, info_, pwg.c_str(), CUPS_MEDIA_FLAGS_DEFAULT, &size))
                return fromSize(size);
        }
        if (!listsPapers && known)
            return *known;
    }
    // The queue's own default paper, unknown to its own list (cupsd says
    // "unknown" for a default sheet of no size), describes no real sheet.
    ipp_attribute_t* fallback = cupsFindDestDefault(http(), dest_, info_, "media");
    const char* queueDefault = fallback ? ippGetString(fallback, 0, nullptr) : nullptr;
    if (queueDefault && media == queueDefault)
        throw Exception(messages::paperNotReal(dest_->name, media));
    throw Exception(messages::paperNotKnown(dest_->name, media));
}

// The paper a queue prints on when a job names none: media-col-default, else media-default.
std::optional<PageSetup> CupsPaper::queuePaper(cups_dest_t* queue, cups_dinfo_t* queueInfo) const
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

PageSetup CupsPaper::byDefault() const
{
    if (std::optional<PageSetup> paper = queuePaper(dest_, info_))
        return *paper;
    // A class says nothing of paper itself: its first member does.
    const std::string type = optionOf(*dest_, "printer-type");
    if (!type.empty() && (std::strtol(type.c_str(), nullptr, 10) & CUPS_PRINTER_CLASS)) {
        const std::string uri = optionOf(*dest_, "printer-uri-supported");
        const IppPtr response = printerAttribute(connection_, uri, "member-names");
        ipp_attribute_t* members = ippFindAttribute(response.get(), "member-names", IPP_TAG_NAME);
        if (const char* first = members ? ippGetString(members, 0, nullptr) : nullptr) {
            const DestPtr member([&] {
                const CupsConnection::Request waiting(connection_);
                return cupsGetNamedDest(http(), first, nullptr);
            }());
            const InfoPtr memberInfo([&]() -> cups_dinfo_t* {
                const CupsConnection::Request waiting(connection_);
                return member ? cupsCopyDestInfo(http(), member.get()) : nullptr;
            }());
            if (!connection_.transportFailure().empty())
                raise(connection_, "", "");
            if (memberInfo)
                if (std::optional<PageSetup> paper = queuePaper(member.get(), memberInfo.get()))
                    return *paper;
        }
    }
    // A queue that lists papers yet has none of a real size to default to
    // describes something no printer takes.
    if (cupsFindDestSupported(http(), dest_, info_, "media")) {
        ipp_attribute_t* keyword = cupsFindDestDefault(http(), dest_, info_, "media");
        const char* media = keyword ? ippGetString(keyword, 0, nullptr) : nullptr;
        throw Exception(messages::paperNotReal(dest_->name, media ? media : ""));
    }
    // A queue that tells nothing (a raw queue) prints on the system's paper, without margins.
    return systemPaper();
}

std::string CupsPaper::mediaName(double widthMm, double lengthMm)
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
