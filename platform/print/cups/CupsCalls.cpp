/*
 * Wraps single libcups calls and turns their outcome into a value or an Exception. A printer query
 * runs inside a CupsConnection::Request, so its wait is bounded, and the connection is then asked
 * why no answer came. That reason rests partly on libcups' last error for the thread, so it must
 * be read before another request replaces it.
 */
#include "CupsCalls.h"

#include "CupsConnection.h"
#include "Exception.h"
#include "PrintServiceMessages.h"

#include <sys/socket.h>

namespace cupscalls {

std::string optionOf(const cups_dest_t& dest, const char* name)
{
    const char* value = cupsGetOption(name, dest.num_options, dest.options);
    return value ? value : "";
}

std::string resourceOf(const std::string& uri)
{
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                        sizeof host, &port, resource, sizeof resource)
        < HTTP_URI_STATUS_OK)
        return "/";
    return resource;
}

IppPtr printerAttribute(CupsConnection& connection, const std::string& uri, const char* attribute)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, attribute);
    // cupsDoRequest frees the request itself, so only the response needs an owner. The lambda ends
    // the bounded wait before the result is examined.
    IppPtr response([&] {
        const CupsConnection::Request waiting(connection);
        return cupsDoRequest(connection.get(), request, resourceOf(uri).c_str());
    }());
    if (!response && !connection.transportFailure().empty())
        raise(connection, "", "");
    return response;
}

void raise(const CupsConnection& connection, const std::string& what, const std::string& refusal)
{
    const std::string transport = connection.transportFailure();
    // A login the person did not give is said as it is: nothing was sent.
    if (!transport.empty())
        throw Exception(what.empty() || connection.loginDeclined() ? transport : what + transport);
    // Reached only with no transport failure, so the caller's refusal text completes the message.
    throw Exception(what + refusal);
}

void requireAnswered(const CupsConnection& connection)
{
    const std::string why = connection.transportFailure();
    if (!why.empty())
        throw Exception(why);
}

void requireSensibleSize(std::size_t bytes)
{
    // An answer of exactly the limit still passes.
    if (bytes > kMaxAnswerBytes)
        throw Exception(messages::kAnswerTooLarge);
}

ipp_status_t refusedByService(http_t* http)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippSetVersion(request, 9, 9);
    ippDelete(cupsDoRequest(http, request, "/"));
    return cupsLastError();
}

void brokenConnection(http_t* http)
{
    // Only shut down, not closed: the descriptor still belongs to libcups, which closes it with
    // the connection.
    if (const int fd = httpGetFd(http); fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

} // namespace cupscalls
