#pragma once

// What the rooms of the CUPS back end share around their calls into libcups:
// owners of what libcups hands out, a destination's options, one attribute
// asked of a printer, how a failed request becomes the user's message, and how
// an injected fault leaves libcups' state as the real failure does.

#include "CupsLimits.h"

#include <cups/cups.h>

#include <cstddef>
#include <memory>
#include <string>

class CupsConnection;

namespace cupscalls {

struct DestFree {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
using DestPtr = std::unique_ptr<cups_dest_t, DestFree>;

struct InfoFree {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};
using InfoPtr = std::unique_ptr<cups_dinfo_t, InfoFree>;

struct IppFree {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppFree>;

// The destination's option of that name; empty when it has none.
std::string optionOf(const cups_dest_t& dest, const char* name);

// The resource part of a printer's URI, where its requests go.
std::string resourceOf(const std::string& uri);

// The printer's attribute of that name, as the service at the printer's uri
// answers; null when the service refuses, raises when the connection fails.
IppPtr printerAttribute(CupsConnection& connection, const std::string& uri, const char* attribute);

// The first failure of a request in the user's words, after what failed.
[[noreturn]] void raise(const CupsConnection& connection, const std::string& what, const std::string& refusal);

// Larger than any answer a real service sends.
inline constexpr std::size_t kMaxAnswerBytes = cupslimits::kMaxAnswerBytes;

// A request that got no answer raises why; one the service refused does not.
void requireAnswered(const CupsConnection& connection);

// An answer of more than kMaxAnswerBytes raises that it is too large.
void requireSensibleSize(std::size_t bytes);

// What an injected refusal leaves: the service refuses a request in a version
// of the protocol it does not speak, and libcups keeps its answer as the last
// error, as after any refused request. The status is the service's own.
ipp_status_t refusedByService(http_t* http);

// What an injected break of the connection leaves: the socket shut down both
// ways under libcups, as when the service goes away.
void brokenConnection(http_t* http);

} // namespace cupscalls
