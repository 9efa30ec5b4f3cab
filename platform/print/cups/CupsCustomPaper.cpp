#include "CupsCustomPaper.h"

#include "CupsCalls.h"
#include "CupsConnection.h"
#include "CupsPpdFile.h"
#include "Exception.h"
#include "PrintServiceMessages.h"

#include <cups/ppd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using namespace cupscalls;

namespace {

// "12", "-3.5": a number as a size name writes it, with its sign, so that a
// negative size is told as such rather than as an unknown name.
bool readNumber(std::string_view& text, double& value)
{
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative || (i < text.size() && text[i] == '+'))
        ++i;
    bool digits = false;
    double number = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, digits = true)
        number = number * 10 + (text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        double scale = 0.1;
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i, scale /= 10, digits = true)
            number += (text[i] - '0') * scale;
    }
    if (!digits)
        return false;
    value = negative ? -number : number;
    text.remove_prefix(i);
    return true;
}

struct MeasuredSize {
    double widthMm, lengthMm;
};

// "WxHunit" in millimetres; defaultUnit is what a size without a unit is in.
std::optional<MeasuredSize> readSize(std::string_view text, std::initializer_list<std::string_view> units,
                                     double defaultUnitMm)
{
    double width = 0, length = 0;
    if (!readNumber(text, width) || text.empty() || text.front() != 'x')
        return std::nullopt;
    text.remove_prefix(1);
    if (!readNumber(text, length))
        return std::nullopt;
    double unitMm = 0;
    if (text.empty())
        unitMm = defaultUnitMm;
    else if (text == "in")
        unitMm = 25.4;
    else if (text == "cm")
        unitMm = 10;
    else if (text == "mm")
        unitMm = 1;
    else if (text == "pt")
        unitMm = 25.4 / 72;
    if (unitMm == 0 || std::find(units.begin(), units.end(), text) == units.end())
        return std::nullopt;
    return MeasuredSize{width * unitMm, length * unitMm};
}

// A size made to measure, as a name gives it: the description's
// "Custom.WxH" in "in", "cm", "mm" or "pt" (points without a unit), or PWG's
// "custom_NAME_WxHin" and "custom_NAME_WxHmm". Read here rather than by
// libcups, whose answer for custom names lives in a buffer its next media
// call overwrites.
std::optional<MeasuredSize> measuredSize(const std::string& name)
{
    constexpr std::string_view ppdPrefix = "custom.";
    constexpr std::string_view pwgPrefix = "custom_";
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    const std::string_view text(name);
    if (lower.rfind(ppdPrefix, 0) == 0)
        return readSize(text.substr(ppdPrefix.size()), {"", "in", "cm", "mm", "pt"}, 25.4 / 72);
    if (lower.rfind(pwgPrefix, 0) == 0) {
        const std::size_t last = text.rfind('_');
        if (last < pwgPrefix.size())
            return std::nullopt;
        return readSize(text.substr(last + 1), {"in", "mm"}, 0);
    }
    return std::nullopt;
}

} // namespace

CupsCustomPaper::CupsCustomPaper(CupsConnection& connection, cups_dest_t* dest, cups_dinfo_t* info)
    : connection_(connection), dest_(dest), info_(info)
{
}

http_t* CupsCustomPaper::http() const { return connection_.get(); }

std::optional<PageSetup> CupsCustomPaper::named(const std::string& media) const
{
    const std::optional<MeasuredSize> size = measuredSize(media);
    if (!size)
        return std::nullopt;
    return madeToMeasure(media, size->widthMm, size->lengthMm);
}

PageSetup CupsCustomPaper::madeToMeasure(const std::string& media, double widthMm, double lengthMm) const
{
    PageSetup page;
    page.widthMm = widthMm;
    page.lengthMm = lengthMm;
    page.media = media;
    page.requireReal(dest_->name);
    // The service's filters cut a sheet to whole points: rounded up to its
    // hundredths of millimetres, a size in whole points stays whole.
    const int width = int(std::ceil(widthMm * 100 - 1e-6));
    const int length = int(std::ceil(lengthMm * 100 - 1e-6));
    char name[128] = "";
    pwgFormatSizeName(name, sizeof name, "custom", nullptr, width, length, nullptr);
    page.media = name;
    page.madeToMeasure = true;
    // A queue that lists no papers (a raw queue) passes the document on as it is.
    if (!cupsFindDestSupported(http(), dest_, info_, "media"))
        return page;

    const std::vector<Range> ranges = customRanges();
    if (ranges.empty())
        throw Exception(messages::noCustomSizes(dest_->name));
    const auto takes = [&](const Range& range) {
        return width >= range.minWidth && width <= range.maxWidth && length >= range.minLength
            && length <= range.maxLength;
    };
    if (std::none_of(ranges.begin(), ranges.end(), takes)) {
        char range[160] = "";
        std::snprintf(range, sizeof range, "%gx%g mm ~ %gx%g mm", ranges[0].minWidth / 100.0,
                      ranges[0].minLength / 100.0, ranges[0].maxWidth / 100.0, ranges[0].maxLength / 100.0);
        throw Exception(messages::customSizeOutOfRange(dest_->name, media, range));
    }
    const PageSetup margins = customMargins(width, length);
    page.leftMm = margins.leftMm;
    page.bottomMm = margins.bottomMm;
    page.rightMm = margins.rightMm;
    page.topMm = margins.topMm;
    return page;
}

// The range entries of media-size-supported, else the range custom_min_ and
// custom_max_ of media-supported span; a range of nothing takes no size.
std::vector<CupsCustomPaper::Range> CupsCustomPaper::customRanges() const
{
    std::vector<Range> ranges;
    if (ipp_attribute_t* sizes = cupsFindDestSupported(http(), dest_, info_, "media-size")) {
        for (int i = 0; i < ippGetCount(sizes); ++i) {
            ipp_t* size = ippGetCollection(sizes, i);
            ipp_attribute_t* x = ippFindAttribute(size, "x-dimension", IPP_TAG_ZERO);
            ipp_attribute_t* y = ippFindAttribute(size, "y-dimension", IPP_TAG_ZERO);
            if (!x || !y || (ippGetValueTag(x) != IPP_TAG_RANGE && ippGetValueTag(y) != IPP_TAG_RANGE))
                continue;
            const auto bounds = [](ipp_attribute_t* dimension, int& lower, int& upper) {
                if (ippGetValueTag(dimension) == IPP_TAG_RANGE)
                    lower = ippGetRange(dimension, 0, &upper);
                else
                    lower = upper = ippGetInteger(dimension, 0);
            };
            Range range;
            bounds(x, range.minWidth, range.maxWidth);
            bounds(y, range.minLength, range.maxLength);
            if (range.maxWidth > 0 && range.maxLength > 0)
                ranges.push_back(range);
        }
    }
    if (!ranges.empty())
        return ranges;
    std::optional<MeasuredSize> smallest, largest;
    if (ipp_attribute_t* media = cupsFindDestSupported(http(), dest_, info_, "media"))
        for (int i = 0; i < ippGetCount(media); ++i) {
            const std::string name = ippGetString(media, i, nullptr) ? ippGetString(media, i, nullptr) : "";
            if (name.rfind("custom_min_", 0) == 0)
                smallest = measuredSize(name);
            else if (name.rfind("custom_max_", 0) == 0)
                largest = measuredSize(name);
        }
    if (smallest && largest && largest->widthMm > 0 && largest->lengthMm > 0)
        ranges.push_back({int(std::lround(smallest->widthMm * 100)), int(std::lround(smallest->lengthMm * 100)),
                          int(std::lround(largest->widthMm * 100)), int(std::lround(largest->lengthMm * 100))});
    return ranges;
}

// The margins a size made to measure prints with: the queue's description's
// (*HWMargins, what the service's filters keep free), else those of the
// printer's own range entry in media-col-database, else the smallest it publishes.
PageSetup CupsCustomPaper::customMargins(int width, int length) const
{
    PageSetup margins;
    // The description is read as the service serves it beside the queue, on
    // this connection: cupsGetPPD3 would open one of its own, unbounded, to
    // the host the queue's address names, not to the service asked.
    const std::string uri = optionOf(*dest_, "printer-uri-supported");
    const CupsPpdFile description = CupsPpdFile::fetch(connection_, resourceOf(uri) + ".ppd");
    // libcups calls the PPD interface deprecated, yet a queue's margins for
    // custom sizes are published nowhere else.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (ppd_file_t* ppd = description.empty() ? nullptr : ppdOpenFile(description.path().c_str())) {
        // Points, in the order left, bottom, right, top.
        margins.leftMm = ppd->custom_margins[0] * 25.4 / 72;
        margins.bottomMm = ppd->custom_margins[1] * 25.4 / 72;
        margins.rightMm = ppd->custom_margins[2] * 25.4 / 72;
        margins.topMm = ppd->custom_margins[3] * 25.4 / 72;
        ppdClose(ppd);
        return margins;
    }
#pragma GCC diagnostic pop

    const IppPtr response = printerAttribute(connection_, uri, "media-col-database");
    const auto integer = [](ipp_t* collection, const char* member) {
        ipp_attribute_t* attribute = ippFindAttribute(collection, member, IPP_TAG_INTEGER);
        return attribute ? ippGetInteger(attribute, 0) : 0;
    };
    const auto within = [](ipp_attribute_t* dimension, int value) {
        int upper = 0;
        return dimension && ippGetValueTag(dimension) == IPP_TAG_RANGE && value >= ippGetRange(dimension, 0, &upper)
            && value <= upper;
    };
    if (ipp_attribute_t* database = ippFindAttribute(response.get(), "media-col-database", IPP_TAG_BEGIN_COLLECTION))
        for (int i = 0; i < ippGetCount(database); ++i) {
            ipp_t* media = ippGetCollection(database, i);
            ipp_attribute_t* sizeAttr = ippFindAttribute(media, "media-size", IPP_TAG_BEGIN_COLLECTION);
            ipp_t* size = sizeAttr ? ippGetCollection(sizeAttr, 0) : nullptr;
            if (within(ippFindAttribute(size, "x-dimension", IPP_TAG_RANGE), width)
                && within(ippFindAttribute(size, "y-dimension", IPP_TAG_RANGE), length)) {
                margins.leftMm = integer(media, "media-left-margin") / 100.0;
                margins.bottomMm = integer(media, "media-bottom-margin") / 100.0;
                margins.rightMm = integer(media, "media-right-margin") / 100.0;
                margins.topMm = integer(media, "media-top-margin") / 100.0;
                return margins;
            }
        }

    const auto smallest = [&](const char* side) {
        ipp_attribute_t* supported = cupsFindDestSupported(http(), dest_, info_, side);
        int least = 0;
        for (int i = 0; supported && i < ippGetCount(supported); ++i)
            least = i == 0 ? ippGetInteger(supported, i) : std::min(least, ippGetInteger(supported, i));
        return least / 100.0;
    };
    margins.leftMm = smallest("media-left-margin");
    margins.bottomMm = smallest("media-bottom-margin");
    margins.rightMm = smallest("media-right-margin");
    margins.topMm = smallest("media-top-margin");
    return margins;
}
