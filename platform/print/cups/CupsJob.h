#pragma once

// The job room of the CUPS back end: one job of the program on a destination,
// from its creation to its release, and the jobs left behind incomplete. A
// job is created held and released only once the service has confirmed its
// whole document, so a job whose upload was cut off, stalled or stopped can
// never print; such a job is cancelled at once, or, when the service cannot
// be reached, as soon as it answers again.

#include "CupsTypes.h"

#include <cups/cups.h>

#include <cstddef>
#include <string>

class CupsConnection;

class CupsJob {
public:
    // A job for the destination dest (described by info), known to the user
    // as printer, sent through connection.
    CupsJob(CupsConnection& connection, cups_dest_t* dest, cups_dinfo_t* info, std::string printer);

    // Submits one PDF document as a job named title with options; raises
    // unless the service took all of it. A job the document did not fully
    // reach is cancelled.
    TakenJob submitPdf(JobOptions options, const char* data, std::size_t size, const std::string& title);

    // Cancels the jobs left incomplete on the service connection is open to;
    // raises when the service does not answer.
    static void cancelLeftovers(CupsConnection& connection);

private:
    // Calls one request of the job, with the bound to be answered in.
    template <class Call>
    auto answered(Call&& call);

    void create(const JobOptions& options, const std::string& title);
    bool sendDocument(const char* data, std::size_t size, const std::string& title);
    bool release();

    CupsConnection& connection_;
    cups_dest_t* dest_;
    cups_dinfo_t* info_;
    std::string printer_;
    std::string uri_;
    int id_ = 0;
};
