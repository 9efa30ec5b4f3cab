#pragma once

// The room of paper made to measure in the CUPS back end: reading a size from
// the name that gives it ("Custom.WxH" with or without a unit, PWG's
// "custom_NAME_WxHin" and "custom_NAME_WxHmm"), the range of such sizes the
// queue takes, and the margins a size made to measure prints with.

#include "CupsTypes.h"

#include <cups/cups.h>

#include <optional>
#include <string>
#include <vector>

class CupsConnection;

class CupsCustomPaper {
public:
    // Sizes made to measure on one destination as the service describes it;
    // what is not in the description is asked through connection.
    CupsCustomPaper(CupsConnection& connection, cups_dest_t* dest, cups_dinfo_t* info);

    // The page of the size made to measure the media name gives; none when the
    // name gives no such size. Raises when the size is not one a sheet can have
    // or the destination does not take it.
    std::optional<PageSetup> named(const std::string& media) const;

private:
    // Custom sizes the queue takes, in hundredths of millimetres.
    struct Range {
        int minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
    };
    PageSetup madeToMeasure(const std::string& media, double widthMm, double lengthMm) const;
    std::vector<Range> customRanges() const;
    PageSetup customMargins(int width, int length) const;
    http_t* http() const;

    CupsConnection& connection_;
    cups_dest_t* dest_;
    cups_dinfo_t* info_;
};
