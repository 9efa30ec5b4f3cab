#pragma once

// A queue's PPD as the service serves it beside the queue, fetched on a
// bounded connection into a file of its own (the PPD interfaces read files).
// libcups' cupsGetPPD calls read any size, over a connection of their own
// that nothing bounds; here the body has the connection's bound and a size
// no real PPD comes near.

#include "CupsLimits.h"

#include <cstddef>
#include <string>

class CupsConnection;

class CupsPpdFile {
public:
    // Larger than any real PPD (the largest drivers' are about 2 MB).
    static constexpr std::size_t kMaxBytes = cupslimits::kMaxAnswerBytes;

    // The PPD at resource ("/printers/NAME.ppd"), logging in when the service
    // asks to; empty() when the service has none for it. Raises Exception when
    // the service did not answer, broke off, or sent more than kMaxBytes.
    static CupsPpdFile fetch(CupsConnection& connection, const std::string& resource);

    CupsPpdFile() = default;
    ~CupsPpdFile();
    CupsPpdFile(CupsPpdFile&& other) noexcept;
    CupsPpdFile& operator=(CupsPpdFile&& other) noexcept;

    bool empty() const { return path_.empty(); }
    const std::string& path() const { return path_; }
    // The file is the caller's from now on, to remove.
    std::string release();

private:
    explicit CupsPpdFile(std::string path) : path_(std::move(path)) {}
    std::string path_;
};
