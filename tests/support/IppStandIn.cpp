#include "IppStandIn.h"

#include "SocketProxy.h"

#include <cups/cups.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// libcups keeps at most this much of an option's value (its buffer is 2048
// bytes), so a large set of options takes many attributes, not long ones.
constexpr std::size_t kPaddingValueBytes = 2000;
// A request whose headers run longer than this is no request a client makes.
constexpr std::size_t kMaxHeaderBytes = 64 << 10;

struct Request {
    std::string method;
    std::string resource;
    std::string body;
    bool expectsContinue = false;
    bool keepAlive = true;
};

enum class Parsed { Incomplete, Whole, Bad };

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The request line and headers, without the empty line that ends them.
bool parseHead(const std::string& head, Request& request, long& length, bool& chunked)
{
    std::istringstream lines(head);
    std::string line, version;
    std::getline(lines, line);
    std::istringstream(line) >> request.method >> request.resource >> version;
    if (request.method.empty() || request.resource.empty())
        return false;
    request.keepAlive = version == "HTTP/1.1";
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = lowered(line.substr(0, colon));
        const std::size_t start = line.find_first_not_of(' ', colon + 1);
        const std::string value = lowered(start == std::string::npos ? "" : line.substr(start));
        if (name == "content-length")
            length = std::strtol(value.c_str(), nullptr, 10);
        else if (name == "transfer-encoding")
            chunked = value.find("chunked") != std::string::npos;
        else if (name == "expect")
            request.expectsContinue = value == "100-continue";
        else if (name == "connection")
            request.keepAlive = value != "close";
    }
    return length >= 0;
}

// A chunked body from at on; consumed is where the request ends.
Parsed parseChunks(const std::string& in, std::size_t at, std::string& body, std::size_t& consumed)
{
    for (;;) {
        const std::size_t lineEnd = in.find("\r\n", at);
        if (lineEnd == std::string::npos)
            return Parsed::Incomplete;
        char* end = nullptr;
        const unsigned long size = std::strtoul(in.c_str() + at, &end, 16);
        if (end == in.c_str() + at)
            return Parsed::Bad;
        const std::size_t data = lineEnd + 2;
        if (size == 0) {
            // Trailers, if any, end with an empty line.
            const std::size_t last = in.compare(data, 2, "\r\n") == 0 ? data : in.find("\r\n\r\n", data);
            if (last == std::string::npos || in.size() < last + 2)
                return Parsed::Incomplete;
            consumed = last + (last == data ? 2 : 4);
            return Parsed::Whole;
        }
        if (in.size() < data + size + 2)
            return Parsed::Incomplete;
        body.append(in, data, size);
        at = data + size + 2;
    }
}

// The first request in in, when all of it has come.
Parsed parseRequest(const std::string& in, Request& request, std::size_t& consumed, bool& headComplete)
{
    const std::size_t headEnd = in.find("\r\n\r\n");
    headComplete = headEnd != std::string::npos;
    if (!headComplete)
        return in.size() > kMaxHeaderBytes ? Parsed::Bad : Parsed::Incomplete;
    request = {};
    long length = 0;
    bool chunked = false;
    if (!parseHead(in.substr(0, headEnd), request, length, chunked))
        return Parsed::Bad;
    const std::size_t bodyStart = headEnd + 4;
    if (chunked)
        return parseChunks(in, bodyStart, request.body, consumed);
    if (in.size() < bodyStart + std::size_t(length))
        return Parsed::Incomplete;
    request.body = in.substr(bodyStart, std::size_t(length));
    consumed = bodyStart + std::size_t(length);
    return Parsed::Whole;
}

std::string httpAnswer(int status, const char* reason, const char* type, const std::string& body)
{
    std::ostringstream head;
    head << "HTTP/1.1 " << status << ' ' << reason << "\r\n"
         << "Content-Type: " << type << "\r\n"
         << "Content-Length: " << body.size() << "\r\n\r\n";
    return head.str() + body;
}

struct BufferReader {
    const std::string& data;
    std::size_t at = 0;
};

ssize_t readBuffer(void* context, ipp_uchar_t* buffer, size_t bytes)
{
    auto& reader = *static_cast<BufferReader*>(context);
    const std::size_t n = std::min(bytes, reader.data.size() - reader.at);
    std::memcpy(buffer, reader.data.data() + reader.at, n);
    reader.at += n;
    return ssize_t(n);
}

ssize_t appendBuffer(void* context, ipp_uchar_t* buffer, size_t bytes)
{
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(buffer), bytes);
    return ssize_t(bytes);
}

// The printer as the scheduler describes one, with enough of paper for a
// job to be laid out, and "-default" attributes making about optionBytes
// of options.
void addPrinter(ipp_t* answer, const IppStandIn::Printer& printer, std::size_t optionBytes)
{
    const std::string uri = "ipp://localhost/printers/" + printer.name;
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, printer.name.c_str());
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr, uri.c_str());
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, "Stand-in printer");
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-make-and-model", nullptr, "Stand-in");
    ippAddInteger(answer, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", nullptr, "none");
    ippAddBoolean(answer, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddInteger(answer, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", CUPS_PRINTER_LOCAL);
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", nullptr, "application/pdf");
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", nullptr, "iso_a4_210x297mm");
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-supported", nullptr, "iso_a4_210x297mm");
    ipp_t* size = ippNew();
    ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", 21000);
    ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", 29700);
    ipp_t* media = ippNew();
    ippAddCollection(media, IPP_TAG_ZERO, "media-size", size);
    for (const char* margin : {"media-left-margin", "media-right-margin", "media-top-margin", "media-bottom-margin"})
        ippAddInteger(media, IPP_TAG_ZERO, IPP_TAG_INTEGER, margin, 500);
    ippAddCollection(answer, IPP_TAG_PRINTER, "media-col-default", media);
    ippDelete(media);
    ippDelete(size);

    const std::string value(kPaddingValueBytes, 'x');
    std::size_t made = 0;
    for (int i = 0; made < optionBytes; ++i) {
        const std::string option = "stand-in-" + std::to_string(i);
        ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (option + "-default").c_str(), nullptr, value.c_str());
        made += option.size() + value.size();
    }
}

} // namespace

struct IppStandIn::Client {
    int fd;
    std::string in;
    bool continued = false; // "100 Continue" sent for the request under way
};

IppStandIn::IppStandIn(std::string socketPath, Printer printer)
    : path_(std::move(socketPath)), printer_(std::move(printer))
{
    if (!printer_.ppdPath.empty()) {
        std::ifstream file(printer_.ppdPath, std::ios::binary);
        ppd_.assign(std::istreambuf_iterator<char>(file), {});
    }
    listener_ = listenAt(path_);
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        ::close(listener_);
        throw std::runtime_error("cannot listen on " + path_);
    }
    thread_ = std::thread([this] { serve(); });
}

IppStandIn::~IppStandIn()
{
    const char stop = 0;
    (void)!::write(stopPipe_[1], &stop, 1);
    thread_.join();
    for (const int fd : {listener_, stopPipe_[0], stopPipe_[1]})
        ::close(fd);
    ::unlink(path_.c_str());
}

bool IppStandIn::sendAll(int fd, const std::string& data) const
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        pollfd fds[] = {{fd, POLLOUT, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (fds[1].revents)
            return false;
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0)
            sent += std::size_t(n);
    }
    return true;
}

std::string IppStandIn::ippAnswer(const std::string& body)
{
    ipp_t* request = ippNew();
    BufferReader reader{body};
    const ipp_state_t state = ippReadIO(&reader, readBuffer, 1, nullptr, request);
    ipp_t* answer = ippNewResponse(request);
    const ipp_op_t operation = ippGetOperation(request);
    if (state != IPP_STATE_DATA) {
        ippSetStatusCode(answer, IPP_STATUS_ERROR_BAD_REQUEST);
    } else if (operation == IPP_OP_CUPS_GET_PRINTERS) {
        addPrinter(answer, printer_, printer_.listOptionBytes);
    } else if (operation == IPP_OP_CUPS_GET_DEFAULT || operation == IPP_OP_GET_PRINTER_ATTRIBUTES) {
        addPrinter(answer, printer_, printer_.descriptionOptionBytes);
    } else {
        if (operation == IPP_OP_CREATE_JOB || operation == IPP_OP_PRINT_JOB)
            ++jobRequests_;
        ippSetStatusCode(answer, IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED);
    }
    std::string encoded;
    if (ippWriteIO(&encoded, appendBuffer, 1, nullptr, answer) != IPP_STATE_DATA)
        encoded.clear();
    ippDelete(answer);
    ippDelete(request);
    return encoded;
}

bool IppStandIn::answer(Client& client)
{
    for (;;) {
        Request request;
        std::size_t consumed = 0;
        bool headComplete = false;
        const Parsed parsed = parseRequest(client.in, request, consumed, headComplete);
        if (parsed == Parsed::Bad)
            return false;
        if (parsed == Parsed::Incomplete) {
            // libcups waits a while for this before it sends the body anyway.
            if (headComplete && request.expectsContinue && !client.continued) {
                client.continued = true;
                return sendAll(client.fd, "HTTP/1.1 100 Continue\r\n\r\n");
            }
            return true;
        }
        client.in.erase(0, consumed);
        client.continued = false;
        ++requests_;
        std::string reply;
        if (request.method == "POST")
            reply = httpAnswer(200, "OK", "application/ipp", ippAnswer(request.body));
        else if (request.method == "GET" && !ppd_.empty()
                 && request.resource == "/printers/" + printer_.name + ".ppd")
            reply = httpAnswer(200, "OK", "application/vnd.cups-ppd", ppd_);
        else
            reply = httpAnswer(404, "Not Found", "text/plain", "");
        if (!sendAll(client.fd, reply) || !request.keepAlive)
            return false;
    }
}

void IppStandIn::serve()
{
    std::vector<Client> clients;
    for (;;) {
        std::vector<pollfd> fds{{stopPipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Client& client : clients)
            fds.push_back({client.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        for (std::size_t i = clients.size(); i-- > 0;) {
            if (!fds[2 + i].revents)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(clients[i].fd, buffer, sizeof buffer);
            bool open = n > 0;
            if (open) {
                clients[i].in.append(buffer, std::size_t(n));
                open = answer(clients[i]);
            }
            if (!open) {
                ::close(clients[i].fd);
                clients.erase(clients.begin() + long(i));
            }
        }
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                clients.push_back({fd, {}, false});
        }
    }
    for (const Client& client : clients)
        ::close(client.fd);
}
