#include "CupsPpdFile.h"

#include "CupsCalls.h"
#include "CupsConnection.h"
#include "Exception.h"
#include "PrintServiceMessages.h"

#include <cups/cups.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <utility>

using namespace cupscalls;

namespace {

// GET of the resource, logging in when the service asks to, as libcups does.
http_status_t get(http_t* http, const std::string& resource)
{
    http_status_t status = HTTP_STATUS_ERROR;
    for (int tries = 0; tries < 3; ++tries) {
        httpClearFields(http);
        httpSetField(http, HTTP_FIELD_AUTHORIZATION, httpGetAuthString(http));
        if (httpGet(http, resource.c_str()) != 0)
            return HTTP_STATUS_ERROR;
        while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        if (status != HTTP_STATUS_UNAUTHORIZED)
            break;
        httpFlush(http);
        if (cupsDoAuthentication(http, "GET", resource.c_str()) != 0)
            break;
    }
    return status;
}

} // namespace

CupsPpdFile CupsPpdFile::fetch(CupsConnection& connection, const std::string& resource)
{
    http_t* http = connection.get();
    const CupsConnection::Request request(connection);
    const http_status_t status = get(http, resource);
    // The connection goes on to other requests: what is not read of an answer
    // is read past (within the bound), or the next request would read it.
    if (status != HTTP_STATUS_OK) {
        requireAnswered(connection);
        httpFlush(http);
        return {};
    }
    // libcups gives 0 for a chunked body and INT_MAX for one that ends with
    // the connection.
    off_t length = httpGetLength2(http);
    if (length >= INT_MAX)
        length = 0;
    requireSensibleSize(std::size_t(std::max<off_t>(0, length)));
    char name[1024];
    const int fd = cupsTempFd(name, sizeof name);
    if (fd < 0) {
        httpFlush(http);
        return {};
    }
    CupsPpdFile file{std::string(name)};
    std::size_t total = 0;
    char buffer[65536];
    ssize_t got = 0;
    bool written = true;
    while (written && (got = httpRead2(http, buffer, sizeof buffer)) > 0) {
        total += std::size_t(got);
        if (total > kMaxBytes)
            break;
        written = ::write(fd, buffer, std::size_t(got)) == got;
    }
    ::close(fd);
    // A body cut short (the wire ends a stalled one) is no PPD.
    if (connection.stalled() || connection.interrupted())
        requireAnswered(connection);
    const bool whole = got == 0 && (length <= 0 || off_t(total) == length);
    if (whole && written)
        return file;
    requireAnswered(connection);
    requireSensibleSize(total);
    // Not written (the disk is full): the caller goes without the PPD.
    if (written)
        throw Exception(messages::kConnectionLost);
    httpFlush(http);
    return {};
}

CupsPpdFile::~CupsPpdFile()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
}

CupsPpdFile::CupsPpdFile(CupsPpdFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

CupsPpdFile& CupsPpdFile::operator=(CupsPpdFile&& other) noexcept
{
    if (this != &other) {
        if (!path_.empty())
            ::unlink(path_.c_str());
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

std::string CupsPpdFile::release() { return std::exchange(path_, {}); }
