#pragma once

// The printers announced on the network (DNS-SD), each by the name it
// announces, as the avahi daemon answers on the system bus. libcups' own look
// (cupsEnumDests) keys what it finds by a queue name it makes of the announced
// one, ASCII letters and digits only, so printers named in another script
// ("회계팀 프린터", "인사팀 프린터") become one "_" there.

#include <chrono>
#include <string>
#include <vector>

struct Announcement {
    std::string name; // as announced, in UTF-8
    // How the print service reaches it, as libcups writes a found printer's
    // device: ipps://NAME._ipps._tcp.local/ with NAME percent-encoded.
    std::string deviceUri;
};

// The IPP printers announced now, one per name (by IPPS where it offers
// both), sorted by name; looks for at most look. Empty when no DNS-SD daemon
// answers.
std::vector<Announcement> AnnouncedPrinters(std::chrono::milliseconds look);
