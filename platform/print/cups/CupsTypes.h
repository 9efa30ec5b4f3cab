#pragma once

// The types the rooms of the CUPS back end hand each other, and the printer
// and its dialog hand the back end: a printer's name, the job options and
// settings chosen for it, the page a job is laid out on and how it lies, a
// job the service took. A printer's name and an orientation are read from
// and written as text here, and nowhere else.

#include <map>
#include <string>
#include <string_view>

// Job options by name, as CUPS takes them ("media", "sides", "copies", ...).
using JobOptions = std::map<std::string, std::string>;

// A destination as lp, LPDEST, lpoptions and Qt's print dialog write it:
// "office", or "office/draft" for the instance "draft" of the queue office.
struct PrinterName {
    std::string name;     // empty: the print service's default destination
    std::string instance; // empty: the destination itself, no instance of it

    // Splits at the first "/", as libcups does; "office/" names no instance.
    static PrinterName parse(std::string_view text);
    // "office", or "office/draft": what parse reads back as the same name.
    std::string text() const;

    bool operator==(const PrinterName&) const = default;
};

// A printer as the user chose it: the destination and the settings changed on
// top of the destination's own.
struct PrinterChoice {
    PrinterName printer;
    JobOptions options;
    // With no printer chosen: the service's own default, whatever LPDEST,
    // PRINTER and lpoptions name (the one the print dialog falls back to).
    bool serviceDefault = false;
};

// How the page lies on the sheet, with IPP's numbers for orientation-requested.
enum class Orientation {
    Portrait = 3,
    Landscape = 4,        // the content turned a quarter counter-clockwise
    ReverseLandscape = 5, // turned a quarter clockwise
    ReversePortrait = 6,  // upside down
};

// The orientation an orientation-requested value ("4", "landscape", as the
// service, lpoptions and Qt's dialog write it) or the option "landscape" names;
// portrait for any other.
Orientation orientationOf(std::string_view value);
// The orientation-requested value a job asks for it with: "3" to "6".
std::string optionValue(Orientation orientation);

struct PageSetup {
    std::string media; // the paper's name, as the service names it where it does
    // The paper and its unprintable margins, in millimetres, of the portrait sheet.
    double widthMm = 0;
    double lengthMm = 0;
    double leftMm = 0;
    double bottomMm = 0;
    double rightMm = 0;
    double topMm = 0;
    Orientation orientation = Orientation::Portrait;
    int dpi = 0;
    // A size made to measure: the job asks for it by the size itself.
    bool madeToMeasure = false;

    bool landscape() const
    {
        return orientation == Orientation::Landscape || orientation == Orientation::ReverseLandscape;
    }
    // Raises unless a page can be laid out on the paper: a size a sheet can
    // have, and margins that leave something to print on; printer names the
    // destination in the message.
    void requireReal(const std::string& printer) const;
};

// A job the service has taken whole, as CupsJobFollower follows it to its end.
struct TakenJob {
    std::string server; // the service that took it, as CupsConnection names it
    int port = 0;
    std::string printer; // as the user knows it
    std::string uri;     // the printer's, where the job's requests go
    int id = 0;
};
