#pragma once

// The CUPS back end of TPrinter and TPrintDialog, and its lookup room: the
// destination a choice names (when it names none, the one LPDEST, PRINTER or
// lpoptions name, as for lp, and only when none does the service's default;
// a destination named and not there ends the command), whether it
// takes jobs, the options saved for it (lpoptions) under those chosen, and the
// page a job there is laid out on. Its paper is worked out by CupsPaper, a
// finished document handed over by CupsJob. Every call waits on the service
// through one bounded CupsConnection; every failure raises Exception with a
// message for the user.

#include "CupsTypes.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CupsConnection;

class CupsDestination {
public:
    CupsDestination();
    ~CupsDestination();
    CupsDestination(const CupsDestination&) = delete;
    CupsDestination& operator=(const CupsDestination&) = delete;

    // Looks the chosen destination up, once, with its saved options (lpoptions)
    // and what the service says of it. Raises when the service or the
    // destination is not there, when it does not accept jobs, or when its paper
    // is unknown.
    void open(const PrinterChoice& choice);
    // From any thread: ends the wait of open or submitPdf at once.
    void interrupt();

    // The destination found, as the service names it.
    const PrinterName& printer() const;
    // The value an option has for a job here: the chosen one, else the one saved
    // for the destination, else the queue's default; empty when it has none.
    std::string option(const std::string& name) const;
    // The page a job here is laid out on, from those options.
    const PageSetup& page() const;

    // Submits one PDF document as a job named title; raises unless the service
    // took all of it. A job the document did not fully reach is cancelled.
    TakenJob submitPdf(const char* data, std::size_t size, const std::string& title);

    // Names of the installed destinations; empty when the service answers
    // that there are none. Raises when it cannot be reached, does not answer
    // or refuses.
    static std::vector<std::string> names(CupsConnection& connection);

    // The paper size name, as the service names it, of a paper of this size.
    static std::string mediaName(double widthMm, double lengthMm);

private:
    struct Data;
    std::unique_ptr<Data> d_;
};
