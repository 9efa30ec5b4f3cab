#pragma once

// A driverless printer that announces itself on the network (DNS-SD) and has
// no queue yet: the service lists it, and makes a temporary queue for it on
// request (CUPS-Create-Local-Printer), as lp and the desktop's print dialog
// have it made for their first job. libcups would make it over the thread's
// default connection, which has no bound; here the request goes over the
// program's own, and the wait for the queue to take jobs is bounded too.

#include <cups/cups.h>

#include <string>

class CupsConnection;

class CupsTemporaryQueue {
public:
    // The service needs seconds to reach a new printer and read its
    // description (the scheduler gives up on a silent one after about 10).
    static constexpr int kReadySeconds = 30;

    // How long the network is looked at for printers that announce themselves
    // (an answer takes a few turns of avahi's client, up to 100 ms each; the
    // 250 ms libcups' cupsGetDests2 gives it often miss the printer).
    static constexpr int kLookMilliseconds = 1000;

    // Adds the printers announced on the network that the list of count
    // destinations lacks, as cupsCopyDest does; returns the new count.
    static int AddAnnounced(int count, cups_dest_t** dests);

    // The destination is a printer the service only found on the network.
    static bool Needed(const cups_dest_t& dest);
    // A temporary queue that does not take jobs (yet): the service has not
    // reached its printer.
    static bool Waiting(const cups_dest_t& dest);

    // Has the service make the queue for a printer Needed names (or finds the
    // one it made) and waits until it takes jobs, at most kReadySeconds, each
    // question within the connection's bound. Raises Exception with the
    // printer's name when it cannot be reached, or as any request fails.
    static void Make(CupsConnection& connection, const cups_dest_t& dest);

    // A temporary queue whose printer is no longer announced: a job there
    // would wait for good for a printer that has gone.
    static bool Gone(const cups_dest_t& dest);

    // Whether a printer of that name was found on the network in this run:
    // one that is not found any more has gone away.
    static bool SeenOnNetwork(const std::string& name);
    static void Seen(const cups_dest_t& dest);
};
