#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "SocketListener.h"

#include <cups/ipp.h>

// A print service of the tests' own, for what only a broken or hostile one
// sends and a real scheduler cannot be made to: a printer without a name, a
// printer list or description of many megabytes, a printer without a PPD
// (as a driverless one is) that takes paper made to measure. It listens on a
// Unix socket and speaks IPP over HTTP/1.1 as the scheduler does, every
// message encoded and decoded by libcups itself, to any number of connections
// kept alive. Its one printer answers the look-ups libcups and Qt's print
// dialog make (CUPS-Get-Default, CUPS-Get-Printers, Get-Printer-Attributes), a
// GET of its PPD, and a job as the program sends one (Create-Job, held or
// not, Send-Document, Release-Job, Get-Job-Attributes, Cancel-Job), keeping
// the document; every other operation is refused as not supported. Faults
// set by request: answers padded to many megabytes, a login demanded and
// never accepted, a connection closed instead of an answer.
class IppStandIn {
public:
    // A request as faults name it: an IPP operation (ipp_op_t), or this for
    // the GET of the printer's PPD.
    static constexpr int kPpdRequest = 0;
    struct Faults {
        // The answer grows by about this many bytes (an attribute of the
        // answer's printer or job, or comment lines of the PPD).
        std::map<int, std::size_t> padding;
        // Answered "401 Unauthorized" with a demand for a Basic login, whatever login comes.
        std::set<int> login;
        // The connection is closed instead of an answer.
        std::set<int> hangUp;
        // Refused as not possible, in these words, or none when empty (an IPP operation only).
        std::map<int, std::string> refuse;
    };
    // Hundredths of millimetres, as IPP gives sizes and margins.
    struct Margins {
        int left = 0, bottom = 0, right = 0, top = 0;
    };
    // Paper made to measure as a driverless printer publishes it: a range
    // entry in media-size-supported, custom_min_ and custom_max_ names in
    // media-supported, and the least margins of each side in
    // media-*-margin-supported beside the fixed sizes' (5 mm all round).
    struct CustomSizes {
        int minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;
        Margins least;
        // The range's own entry in media-col-database has these; none when unset.
        std::optional<Margins> entry;
    };
    struct Printer {
        std::string name = "stand-in";
        // About this many bytes of options, as libcups makes them of the
        // printer's "-default" attributes, in the printer list
        // (CUPS-Get-Printers) and in the printer's own description
        // (CUPS-Get-Default, Get-Printer-Attributes).
        std::size_t listOptionBytes = 0;
        std::size_t descriptionOptionBytes = 0;
        // The PPD served at /printers/NAME.ppd; none (404) when empty.
        std::string ppdPath;
        // Only fixed sizes when unset.
        std::optional<CustomSizes> custom;
        // Its printer-uri-supported; "ipp://localhost/printers/NAME" when empty.
        std::string uri;
        Faults faults;
    };
    struct Job {
        int id = 0;
        int state = 0; // ipp_jstate_t
        std::string media; // as Create-Job asked
        std::string document; // as Send-Document brought it
    };

    IppStandIn(std::string socketPath, Printer printer);
    ~IppStandIn();
    IppStandIn(const IppStandIn&) = delete;
    IppStandIn& operator=(const IppStandIn&) = delete;

    const std::string& path() const { return listener_.path(); }
    // Requests answered so far, of any kind.
    int requests() const { return requests_; }
    // Create-Job and Print-Job requests received so far.
    int jobRequests() const { return jobRequests_; }
    // The jobs created so far, oldest first.
    std::vector<Job> jobs() const;
    // Answers the client stopped reading before their end.
    int cutAnswers() const { return cutAnswers_; }
    // Logins demanded so far.
    int loginDemands() const { return loginDemands_; }

private:
    struct Client;
    void serve();
    // Answers every whole request the client has sent; false when the
    // connection is to be closed.
    bool answer(Client& client);
    std::string ippAnswer(const std::string& body, std::size_t padding, const std::string* refusal);
    // Answers a job operation; the document, if any, follows the request in body from documentAt.
    void answerJob(ipp_t* request, ipp_t* answer, const std::string& body, std::size_t documentAt);
    // Sends all of data unless the stand-in is stopping meanwhile.
    bool sendAll(int fd, const std::string& data) const;

    Printer printer_;
    std::string ppd_;
    std::atomic<int> requests_{0};
    std::atomic<int> jobRequests_{0};
    std::atomic<int> cutAnswers_{0};
    std::atomic<int> loginDemands_{0};
    mutable std::mutex jobsMutex_;
    std::vector<Job> jobs_;
    SocketListener listener_;
};
