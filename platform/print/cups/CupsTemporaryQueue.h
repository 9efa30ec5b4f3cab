#pragma once

// A driverless printer that announces itself on the network (DNS-SD) and has
// no queue yet: the service lists it, and makes a temporary queue for it on
// request (CUPS-Create-Local-Printer), as lp and the desktop's print dialog
// have it made for their first job. libcups would make it over the thread's
// default connection, which has no bound; here the request goes over the
// program's own, and the wait for the queue to take jobs is bounded too.

#include "CupsLimits.h"

#include <cups/cups.h>

#include <string>

class CupsConnection;

class CupsTemporaryQueue {
public:
    // A printer that answers is reached, and its description read, by the
    // service within seconds (a first page on lp's own temporary queue takes
    // about 3); the wait for the new queue, from the request that makes it,
    // is the service's bound and these seconds more, for a printer slow to
    // answer. One still not ready then does not answer.
    static constexpr int kSlowPrinterSeconds = 5;
    static constexpr int kReadySeconds = cupslimits::kAnswerSeconds + kSlowPrinterSeconds;

    // How long the network is looked at for printers that announce themselves
    // (an answer takes a few turns of the DNS-SD daemon, up to 100 ms each).
    static constexpr int kLookMilliseconds = 1000;

    // The name of the queue made for a printer that announces name. The
    // service keeps only ASCII letters and digits of a new queue's name (each
    // run of anything else becomes one "_"), so that name, where it loses
    // nothing else, is the announced one with "_" for its spaces
    // ("Office_Printer"); any other has eight hex digits of the whole
    // announced name after it ("_3f9a21c4"), so that no two share a queue.
    static std::string QueueName(const std::string& announced);

    // The name the person knows a destination by: the announced one for a
    // printer found on the network and for its temporary queue, else the
    // queue's own.
    static std::string Shown(const cups_dest_t& dest);

    // The list of count destinations as the person sees them: the service's
    // queues, temporary ones by the names their printers announce, and every
    // printer announced on the network without a queue, by its name (libcups'
    // own entries for those, named by its ASCII-only rule, are left out).
    // Replaces *dests; returns the new count.
    static int Listed(int count, cups_dest_t** dests);

    // A destination of that shown name that no queue has: its temporary
    // queue, or the announced printer; null when there is none.
    static cups_dest_t* Find(CupsConnection& connection, const std::string& shown);

    // A name no queue can have (a space, a control character, one of
    // /\?'"#, more than 127 bytes): only an announced printer has it, and
    // libcups, asked for it, would look at the network for up to a second
    // before it says so.
    static bool NoQueueCanHave(const std::string& name);

    // Whether dest, as libcups found it by name, is the printer of that name:
    // libcups matches a printer on the network by its own ASCII-only name, so
    // that "회계팀 프린터" finds whichever printer it calls "_".
    static bool IsNamed(const cups_dest_t& dest, const std::string& name);

    // A copy of dest named as Shown names it, for those who list and look
    // destinations up by that name (Qt's print dialog).
    static cups_dest_t* AsShown(const cups_dest_t& dest);

    // The destination is a printer the service only found on the network.
    static bool Needed(const cups_dest_t& dest);
    // A temporary queue that does not take jobs (yet): the service has not
    // reached its printer.
    static bool Waiting(const cups_dest_t& dest);

    // Has the service make the queue for a printer Needed names (or finds the
    // one it made) and waits until it takes jobs, at most kReadySeconds, each
    // question within the connection's bound. Raises Exception with the
    // printer's name when it cannot be reached, or as any request fails.
    // Returns the queue's name.
    static std::string Make(CupsConnection& connection, const cups_dest_t& dest);

    // A temporary queue whose printer is no longer announced: a job there
    // would wait for good for a printer that has gone.
    static bool Gone(const cups_dest_t& dest);

    // Whether a printer of that name was found on the network in this run:
    // one that is not found any more has gone away.
    static bool SeenOnNetwork(const std::string& name);
    static void Seen(const cups_dest_t& dest);
};
