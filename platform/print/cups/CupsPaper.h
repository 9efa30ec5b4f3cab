#pragma once

// The paper room of the CUPS back end: the sheet a job on a destination is
// laid out on and its unprintable margins. That is the paper the options name
// when they name one, else the queue's own default paper (for a class, its
// first member's), else, for a queue that describes none (a raw queue), the
// system's paper without margins. A size made to measure, and the margins it
// prints with, is worked out by CupsCustomPaper.

#include "CupsTypes.h"

#include <cups/cups.h>

#include <optional>
#include <string>

class CupsConnection;

class CupsPaper {
public:
    // The papers of one destination as the service describes it; what is not
    // in the description is asked through connection.
    CupsPaper(CupsConnection& connection, cups_dest_t* dest, cups_dinfo_t* info);

    // The paper media names ("A4", "iso_a4_210x297mm", "A4,Tray1", a size made
    // to measure as "Custom.100x150mm" or "custom_card_4x6in"); raises when the
    // destination knows no such paper or does not take that size.
    PageSetup named(const std::string& media) const;
    // The paper a job that names none prints on.
    PageSetup byDefault() const;

    // The paper size name, as the service names it, of a paper of this size.
    static std::string mediaName(double widthMm, double lengthMm);

private:
    std::optional<PageSetup> queuePaper(cups_dest_t* queue, cups_dinfo_t* queueInfo) const;
    http_t* http() const;

    CupsConnection& connection_;
    cups_dest_t* dest_;
    cups_dinfo_t* info_;
};
