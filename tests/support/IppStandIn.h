#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

// A print service of the tests' own, for what only a broken or hostile one
// sends and a real scheduler cannot be made to: a printer without a name, a
// printer list or description of many megabytes. It listens on a Unix socket
// and speaks IPP over HTTP/1.1 as the scheduler does, every message encoded
// and decoded by libcups itself, to any number of connections kept alive.
// Its one printer answers the look-ups libcups and Qt's print dialog make
// (CUPS-Get-Default, CUPS-Get-Printers, Get-Printer-Attributes) and a GET of
// its PPD; every other operation is refused as not supported, a job request
// counted first.
class IppStandIn {
public:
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
    };

    IppStandIn(std::string socketPath, Printer printer);
    ~IppStandIn();
    IppStandIn(const IppStandIn&) = delete;
    IppStandIn& operator=(const IppStandIn&) = delete;

    const std::string& path() const { return path_; }
    // Requests answered so far, of any kind.
    int requests() const { return requests_; }
    // Create-Job and Print-Job requests received so far.
    int jobRequests() const { return jobRequests_; }

private:
    struct Client;
    void serve();
    // Answers every whole request the client has sent; false when the
    // connection is to be closed.
    bool answer(Client& client);
    std::string ippAnswer(const std::string& body);
    // Sends all of data unless the stand-in is stopping meanwhile.
    bool sendAll(int fd, const std::string& data) const;

    std::string path_;
    Printer printer_;
    std::string ppd_;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::atomic<int> requests_{0};
    std::atomic<int> jobRequests_{0};
    std::thread thread_;
};
