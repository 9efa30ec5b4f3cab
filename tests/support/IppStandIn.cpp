/*
 * Plays the part of a CUPS scheduler with one printer for libcups clients: it takes HTTP requests
 * on a socket and answers their IPP operations, or a GET for the printer's PPD. The thread runs
 * serve(), which reads bytes into a Client and has answer() cut whole requests out of them.
 * ippAnswer() then decodes the IPP message, builds the reply from the Printer settings and the job
 * list, and sendAll() writes it. Faults set per operation can hang up, demand a login, refuse or
 * pad along that path. The job list is also read from outside the thread, so it is used under a
 * mutex.
 */
#include "IppStandIn.h"

#include <cups/cups.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// libcups keeps at most this much of an option's value (its buffer is 2048
// bytes), so a large set of options takes many attributes, not long ones.
constexpr std::size_t kPaddingValueBytes = 2000;
// A request whose headers run longer than this is no request a client makes.
constexpr std::size_t kMaxHeaderBytes = 64 << 10;

// One request after parsing. The body is already free of chunk framing, and keepAlive is settled
// by parseHead() from the version and the Connection header.
struct Request {
    std::string method;
    std::string resource;
    std::string body;
    bool expectsContinue = false;
    bool keepAlive = true;
};

// Incomplete leaves the bytes where they are until more come; Bad makes answer() give up the
// connection.
enum class Parsed { Incomplete, Whole, Bad };

std::string lowered(std::string text)
{
    // The lambda takes unsigned char because tolower() is undefined for negative values, which a
    // plain char above 127 can be.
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
    // Only HTTP/1.1 keeps a connection open by default. A Connection header further down overrides
    // this either way, since any value but "close" sets it to true.
    request.keepAlive = version == "HTTP/1.1";
    while (std::getline(lines, line)) {
        // getline() splits at the newline and leaves the carriage return, with which "close" or
        // "100-continue" would not compare equal.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = lowered(line.substr(0, colon));
        const std::size_t start = line.find_first_not_of(' ', colon + 1);
        const std::string value = lowered(start == std::string::npos ? "" : line.substr(start));
        // strtol() gives 0 for text that is no number, which means an empty body; a negative
        // length is turned down by the return below.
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
    // Parsing starts over from the first chunk each time more bytes have come, into a fresh body.
    // With "5\r\nhello\r\n0\r\n\r\n" and at 0, the first line ends at 1, the data runs from 3 to 7
    // and at becomes 10; the zero chunk's line ends at 11, the empty line is at 13, and consumed
    // is 15.
    for (;;) {
        // The size is read only once its line end is there; otherwise the "1" of a "10" still
        // arriving would pass for a whole size.
        const std::size_t lineEnd = in.find("\r\n", at);
        if (lineEnd == std::string::npos)
            return Parsed::Incomplete;
        char* end = nullptr;
        const unsigned long size = std::strtoul(in.c_str() + at, &end, 16);
        // No hex digit was found. Anything after the digits, such as a chunk extension, is ignored
        // because strtoul() stops there.
        if (end == in.c_str() + at)
            return Parsed::Bad;
        const std::size_t data = lineEnd + 2;
        if (size == 0) {
            // Trailers, if any, end with an empty line.
            const std::size_t last = in.compare(data, 2, "\r\n") == 0 ? data : in.find("\r\n\r\n", data);
            if (last == std::string::npos || in.size() < last + 2)
                return Parsed::Incomplete;
            // Without trailers, last is the empty line itself, 2 bytes. With them, it is the end
            // of the last trailer followed by the empty line, 4 bytes.
            consumed = last + (last == data ? 2 : 4);
            return Parsed::Whole;
        }
        // The 2 is the line end that follows the chunk's data; it must have come too, or the next
        // size would be looked for in the wrong place.
        if (in.size() < data + size + 2)
            return Parsed::Incomplete;
        body.append(in, data, size);
        at = data + size + 2;
    }
}

// The first request in in, when all of it has come.
Parsed parseRequest(const std::string& in, Request& request, std::size_t& consumed, bool& headComplete)
{
    // headComplete lets the caller tell an unfinished body from unfinished headers: only when it
    // is true do the request's fields, expectsContinue among them, hold what the client sent.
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
    // consumed is set only for a whole request, so bytes past it belong to the next one and stay
    // in the buffer.
    if (in.size() < bodyStart + std::size_t(length))
        return Parsed::Incomplete;
    request.body = in.substr(bodyStart, std::size_t(length));
    consumed = bodyStart + std::size_t(length);
    return Parsed::Whole;
}

std::string httpAnswer(int status, const char* reason, const char* type, const std::string& body)
{
    // The connection may stay open after the answer, so Content-Length is what tells the client
    // where the body ends.
    std::ostringstream head;
    head << "HTTP/1.1 " << status << ' ' << reason << "\r\n"
         << "Content-Type: " << type << "\r\n"
         << "Content-Length: " << body.size() << "\r\n\r\n";
    return head.str() + body;
}

// Holds a reference, so the string must outlive the reader. After ippReadIO() has read the
// attributes, at is where the document data begins.
struct BufferReader {
    const std::string& data;
    std::size_t at = 0;
};

ssize_t readBuffer(void* context, ipp_uchar_t* buffer, size_t bytes)
{
    auto& reader = *static_cast<BufferReader*>(context);
    // At the end of the data this comes to 0, which ippReadIO() takes as the input breaking off,
    // so a cut message never reaches IPP_STATE_DATA.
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

// A media-size collection, each dimension fixed or, when upper is above
// lower, a range.
ipp_t* mediaSize(int width, int length, int maxWidth = 0, int maxLength = 0)
{
    // Dimensions are in hundredths of a millimetre, so 21000 is 210 mm. With the default upper
    // bounds of 0 both dimensions are plain integers. The caller owns the result until it hands it
    // to mediaCol() or deletes it.
    ipp_t* size = ippNew();
    if (maxWidth > width)
        ippAddRange(size, IPP_TAG_ZERO, "x-dimension", width, maxWidth);
    else
        ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", width);
    if (maxLength > length)
        ippAddRange(size, IPP_TAG_ZERO, "y-dimension", length, maxLength);
    else
        ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", length);
    return size;
}

// 5 mm, in hundredths of a millimetre.
constexpr int kFixedMargin = 500;

// A media-col of that size, which it takes, with those margins.
ipp_t* mediaCol(ipp_t* size, const IppStandIn::Margins& margins)
{
    ipp_t* media = ippNew();
    ippAddCollection(media, IPP_TAG_ZERO, "media-size", size);
    // Adding a collection takes a reference of its own, so this drops only the caller's; the size
    // lives as long as the media that holds it.
    ippDelete(size);
    ippAddInteger(media, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-left-margin", margins.left);
    ippAddInteger(media, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-bottom-margin", margins.bottom);
    ippAddInteger(media, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-right-margin", margins.right);
    ippAddInteger(media, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-top-margin", margins.top);
    return media;
}

// The papers a printer publishes: A4 and Letter with 5 mm margins, and the
// sizes made to measure when it takes them.
void addMedia(ipp_t* answer, const std::optional<IppStandIn::CustomSizes>& custom)
{
    struct Fixed {
        const char* name;
        int width, length;
    };
    // The first entry is also the default paper, in both media-default and media-col-default.
    const Fixed fixed[] = {{"iso_a4_210x297mm", 21000, 29700}, {"na_letter_8.5x11in", 21590, 27940}};
    const IppStandIn::Margins fixedMargins{kFixedMargin, kFixedMargin, kFixedMargin, kFixedMargin};
    std::vector<std::string> names;
    std::vector<ipp_t*> sizes, database;
    for (const Fixed& paper : fixed) {
        names.emplace_back(paper.name);
        sizes.push_back(mediaSize(paper.width, paper.length));
        database.push_back(mediaCol(mediaSize(paper.width, paper.length), fixedMargins));
    }
    // Indexed left, bottom, right, top, the same order as sides below; the two must change
    // together.
    std::vector<int> margins[4];
    for (std::vector<int>& side : margins)
        side.push_back(kFixedMargin);
    // Custom sizes show up differently in each list: two names for the smallest and largest in
    // media-supported, but one pair of ranges in media-size-supported.
    if (custom) {
        char name[128] = "";
        pwgFormatSizeName(name, sizeof name, "custom", "min", custom->minWidth, custom->minLength, nullptr);
        names.emplace_back(name);
        pwgFormatSizeName(name, sizeof name, "custom", "max", custom->maxWidth, custom->maxLength, nullptr);
        names.emplace_back(name);
        sizes.push_back(mediaSize(custom->minWidth, custom->minLength, custom->maxWidth, custom->maxLength));
        // The database gets a custom entry only when its margins are given. Without one, the
        // custom margins show only as the least values in the margin lists below.
        if (custom->entry)
            database.push_back(mediaCol(
                mediaSize(custom->minWidth, custom->minLength, custom->maxWidth, custom->maxLength), *custom->entry));
        // After the fixed sizes' own, so that the least is not merely the first.
        const IppStandIn::Margins& least = custom->least;
        for (const auto& [side, value] : {std::pair{0, least.left}, {1, least.bottom}, {2, least.right}, {3, least.top}})
            margins[side].push_back(value);
    }
    // The pointers are taken once names is complete, since a growing vector may move its strings
    // and leave earlier pointers dangling.
    std::vector<const char*> values;
    for (const std::string& name : names)
        values.push_back(name.c_str());
    ippAddStrings(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-supported", int(values.size()), nullptr,
                  values.data());
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", nullptr, fixed[0].name);
    // Made with empty slots, which the loop fills. The attribute is passed by address because
    // setting a value may move it.
    ipp_attribute_t* sizeList = ippAddCollections(answer, IPP_TAG_PRINTER, "media-size-supported", int(sizes.size()), nullptr);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        ippSetCollection(answer, &sizeList, int(i), sizes[i]);
        ippDelete(sizes[i]);
    }
    ipp_attribute_t* databaseList
        = ippAddCollections(answer, IPP_TAG_PRINTER, "media-col-database", int(database.size()), nullptr);
    for (std::size_t i = 0; i < database.size(); ++i) {
        ippSetCollection(answer, &databaseList, int(i), database[i]);
        ippDelete(database[i]);
    }
    const char* const sides[] = {"media-left-margin-supported", "media-bottom-margin-supported",
                                 "media-right-margin-supported", "media-top-margin-supported"};
    for (int side = 0; side < 4; ++side)
        ippAddIntegers(answer, IPP_TAG_PRINTER, IPP_TAG_INTEGER, sides[side], int(margins[side].size()),
                       margins[side].data());
    ipp_t* media = mediaCol(mediaSize(fixed[0].width, fixed[0].length), fixedMargins);
    ippAddCollection(answer, IPP_TAG_PRINTER, "media-col-default", media);
    ippDelete(media);
}

// The printer as the scheduler describes one, with enough of paper for a
// job to be laid out, and "-default" attributes making about optionBytes
// of options.
void addPrinter(ipp_t* answer, const IppStandIn::Printer& printer, std::size_t optionBytes)
{
    const std::string uri = printer.uri.empty() ? "ipp://localhost/printers/" + printer.name : printer.uri;
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, printer.name.c_str());
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr, uri.c_str());
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, "Stand-in printer");
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-make-and-model", nullptr, "Stand-in");
    ippAddInteger(answer, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons", nullptr, "none");
    ippAddBoolean(answer, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
    ippAddInteger(answer, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", CUPS_PRINTER_LOCAL);
    ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", nullptr, "application/pdf");
    addMedia(answer, printer.custom);

    const std::string value(kPaddingValueBytes, 'x');
    std::size_t made = 0;
    // Counts the name without "-default", as libcups drops that ending when it makes an option of
    // the attribute. For 5000 bytes, each round adds 10 + 2000, so the total goes 2010, 4020, 6030
    // and three attributes are made; for 0, none.
    for (int i = 0; made < optionBytes; ++i) {
        const std::string option = "stand-in-" + std::to_string(i);
        ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, (option + "-default").c_str(), nullptr, value.c_str());
        made += option.size() + value.size();
    }
}

// About bytes more of the answer, in the group of its last attribute (the
// printer's or the job's), as well-formed values no client knows.
void addPadding(ipp_t* answer, std::size_t bytes)
{
    if (bytes == 0)
        return;
    constexpr std::size_t kValueBytes = 30000; // IPP values hold at most 32767
    const std::string value(kValueBytes, 'x');
    // Rounds up to whole values: 100000 bytes give 129999 / 30000 = 4 values, 120000 bytes in all.
    const std::size_t count = (bytes + kValueBytes - 1) / kValueBytes;
    ipp_tag_t group = IPP_TAG_OPERATION;
    // Walks to the end to learn the last group. Padding in a different group would open a new one
    // in the encoded message instead of extending the printer or job.
    for (ipp_attribute_t* attribute = ippFirstAttribute(answer); attribute; attribute = ippNextAttribute(answer))
        group = ippGetGroupTag(attribute);
    if (group != IPP_TAG_PRINTER && group != IPP_TAG_JOB)
        group = IPP_TAG_OPERATION;
    ipp_attribute_t* padding = ippAddOctetString(answer, group, "stand-in-padding", value.data(), int(value.size()));
    // Setting the value just past the last one appends it, so the indexes must rise one at a time.
    for (std::size_t i = 1; i < count; ++i)
        ippSetOctetString(answer, &padding, int(i), value.data(), int(value.size()));
}

// The operation of an encoded IPP request (its bytes 2 and 3); -1 when too short.
int operationOf(const std::string& body)
{
    if (body.size() < 4)
        return -1;
    // Big-endian, after the two version bytes: 0x40 0x02 gives 0x4002, CUPS-Get-Printers. The
    // casts keep a byte above 127 from turning negative.
    return (static_cast<unsigned char>(body[2]) << 8) | static_cast<unsigned char>(body[3]);
}

} // namespace

// Owns nothing by itself: serve() closes fd, so copying or moving a Client within the vector
// leaves the socket open.
struct IppStandIn::Client {
    int fd;
    std::string in;
    bool continued = false; // "100 Continue" sent for the request under way
};

IppStandIn::IppStandIn(std::string socketPath, Printer printer)
    : printer_(std::move(printer)), listener_(std::move(socketPath))
{
    // Read before the thread starts, because the thread uses ppd_ without a lock. A file that
    // cannot be read leaves it empty, and the PPD request is then answered with 404.
    if (!printer_.ppdPath.empty()) {
        std::ifstream file(printer_.ppdPath, std::ios::binary);
        ppd_.assign(std::istreambuf_iterator<char>(file), {});
    }
    listener_.start([this] { serve(); });
}

// The stop comes in the destructor's body, before the members that serve() works on are destroyed.
IppStandIn::~IppStandIn() { listener_.stop(); }

bool IppStandIn::sendAll(int fd, const std::string& data) const
{
    std::size_t sent = 0;
    while (sent < data.size()) {
        // Waiting on the stop descriptor as well keeps a client that no longer reads its answer
        // from holding the thread forever.
        pollfd fds[] = {{fd, POLLOUT, 0}, {listener_.stopFd(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (fds[1].revents)
            return false;
        // MSG_NOSIGNAL turns a connection closed by the client into an error instead of a SIGPIPE
        // that would end the process. MSG_DONTWAIT sends what fits and returns to poll(), where a
        // stop can still be noticed.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0)
            sent += std::size_t(n);
    }
    return true;
}

std::string IppStandIn::ippAnswer(const std::string& body, std::size_t padding, const std::string* refusal)
{
    ipp_t* request = ippNew();
    BufferReader reader{body};
    const ipp_state_t state = ippReadIO(&reader, readBuffer, 1, nullptr, request);
    // The response takes its version, request id, charset and language from the request, which is
    // why it is made after reading.
    ipp_t* answer = ippNewResponse(request);
    const ipp_op_t operation = ippGetOperation(request);
    // Anything short of IPP_STATE_DATA means the attributes did not end properly. A refusal comes
    // next, ahead of the operations, so a refused Create-Job neither makes a job nor counts in
    // jobRequests_.
    if (state != IPP_STATE_DATA) {
        ippSetStatusCode(answer, IPP_STATUS_ERROR_BAD_REQUEST);
    } else if (refusal) {
        ippSetStatusCode(answer, IPP_STATUS_ERROR_NOT_POSSIBLE);
        if (!refusal->empty())
            ippAddString(answer, IPP_TAG_OPERATION, IPP_TAG_TEXT, "status-message", nullptr, refusal->c_str());
    } else if (operation == IPP_OP_CUPS_GET_PRINTERS) {
        addPrinter(answer, printer_, printer_.listOptionBytes);
    } else if (operation == IPP_OP_CUPS_GET_DEFAULT || operation == IPP_OP_GET_PRINTER_ATTRIBUTES) {
        addPrinter(answer, printer_, printer_.descriptionOptionBytes);
    } else if (operation == IPP_OP_CREATE_JOB || operation == IPP_OP_SEND_DOCUMENT || operation == IPP_OP_RELEASE_JOB
               || operation == IPP_OP_GET_JOB_ATTRIBUTES || operation == IPP_OP_CANCEL_JOB) {
        answerJob(request, answer, body, reader.at);
    } else {
        // Print-Job is not supported but still counted, so jobRequests_ covers both ways a client
        // may try to make a job.
        if (operation == IPP_OP_PRINT_JOB)
            ++jobRequests_;
        ippSetStatusCode(answer, IPP_STATUS_ERROR_OPERATION_NOT_SUPPORTED);
    }
    // Added last, so that it lands in the group the answer ended with; error answers are padded
    // too.
    addPadding(answer, padding);
    std::string encoded;
    if (ippWriteIO(&encoded, appendBuffer, 1, nullptr, answer) != IPP_STATE_DATA)
        encoded.clear();
    ippDelete(answer);
    ippDelete(request);
    return encoded;
}

std::vector<IppStandIn::Job> IppStandIn::jobs() const
{
    // Returns a copy made under the lock, as the serving thread may change the list at any moment.
    const std::lock_guard<std::mutex> lock(jobsMutex_);
    return jobs_;
}

void IppStandIn::answerJob(ipp_t* request, ipp_t* answer, const std::string& body, std::size_t documentAt)
{
    // A missing attribute and one that holds no string both give an empty string.
    const auto text = [&](const char* name) {
        ipp_attribute_t* attribute = ippFindAttribute(request, name, IPP_TAG_ZERO);
        const char* value = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
        return std::string(value ? value : "");
    };
    const ipp_op_t operation = ippGetOperation(request);
    // Held to the end of the method, since job points into jobs_.
    const std::lock_guard<std::mutex> lock(jobsMutex_);
    Job* job = nullptr;
    if (operation == IPP_OP_CREATE_JOB) {
        ++jobRequests_;
        const std::string hold = text("job-hold-until");
        // Any hold value but "no-hold" holds the job, "indefinite" for example; a request without
        // the attribute does not.
        const bool held = !hold.empty() && hold != "no-hold";
        // Ids are positions plus one and no job is ever removed, which is what lets the lookup
        // below index by id - 1.
        jobs_.push_back({int(jobs_.size()) + 1, held ? IPP_JSTATE_HELD : IPP_JSTATE_PENDING, text("media"), {}});
        job = &jobs_.back();
    } else {
        ipp_attribute_t* id = ippFindAttribute(request, "job-id", IPP_TAG_INTEGER);
        // A request without job-id yields 0, which the range check turns into "not found".
        const int wanted = id ? ippGetInteger(id, 0) : 0;
        if (wanted < 1 || wanted > int(jobs_.size())) {
            ippSetStatusCode(answer, IPP_STATUS_ERROR_NOT_FOUND);
            return;
        }
        job = &jobs_[std::size_t(wanted - 1)];
    }
    // IPP numbers the final states last: canceled 7, aborted 8, completed 9. Pending and held, 3
    // and 4, are below them.
    const bool ended = job->state >= IPP_JSTATE_CANCELED;
    if (operation == IPP_OP_SEND_DOCUMENT) {
        // A job with a document takes no second one, and an ended job takes none.
        if (ended || !job->document.empty()) {
            ippSetStatusCode(answer, IPP_STATUS_ERROR_NOT_POSSIBLE);
            return;
        }
        job->document = body.substr(documentAt);
        // Printed at once, unless held.
        if (job->state == IPP_JSTATE_PENDING)
            job->state = IPP_JSTATE_COMPLETED;
    } else if (operation == IPP_OP_RELEASE_JOB) {
        if (job->state != IPP_JSTATE_HELD) {
            ippSetStatusCode(answer, IPP_STATUS_ERROR_NOT_POSSIBLE);
            return;
        }
        // A job released before its document came goes to pending, and Send-Document then
        // completes it.
        job->state = job->document.empty() ? IPP_JSTATE_PENDING : IPP_JSTATE_COMPLETED;
    } else if (operation == IPP_OP_CANCEL_JOB) {
        if (ended) {
            ippSetStatusCode(answer, IPP_STATUS_ERROR_NOT_POSSIBLE);
            return;
        }
        job->state = IPP_JSTATE_CANCELED;
    }
    // Reached by the operations that succeeded, Get-Job-Attributes included, which changes
    // nothing; failures have returned with only a status.
    const char* reason = job->state == IPP_JSTATE_HELD        ? "job-hold-until-specified"
                       : job->state == IPP_JSTATE_COMPLETED ? "job-completed-successfully"
                       : job->state == IPP_JSTATE_CANCELED  ? "job-canceled-by-user"
                                                            : "none";
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(job->id);
    ippAddInteger(answer, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", job->id);
    ippAddString(answer, IPP_TAG_JOB, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddInteger(answer, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", job->state);
    ippAddString(answer, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state-reasons", nullptr, reason);
}

bool IppStandIn::answer(Client& client)
{
    // Loops because one read can bring several requests. Returns true to keep the connection and
    // wait for more, false to have serve() close it.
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
                // Remembered so that further pieces of the same body do not bring a second "100
                // Continue"; cleared once the request is whole.
                client.continued = true;
                return sendAll(client.fd, "HTTP/1.1 100 Continue\r\n\r\n");
            }
            return true;
        }
        client.in.erase(0, consumed);
        client.continued = false;
        ++requests_;
        // Requests other than POST share the one kind kPpdRequest, whatever they ask for, so
        // faults set for it meet them all.
        const int kind = request.method == "POST" ? operationOf(request.body) : kPpdRequest;
        const Faults& faults = printer_.faults;
        // The request has been counted by now, but the client sees the connection close without an
        // answer.
        if (faults.hangUp.count(kind))
            return false;
        const auto padded = faults.padding.find(kind);
        const std::size_t padding = padded == faults.padding.end() ? 0 : padded->second;
        std::string reply;
        // Goes before a refusal for the same kind. The body is not decoded, so no job comes of it.
        if (faults.login.count(kind)) {
            ++loginDemands_;
            reply = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"CUPS\"\r\n"
                    "Content-Type: text/plain\r\nContent-Length: 0\r\n\r\n";
        } else if (request.method == "POST") {
            // A refusal is an IPP status inside an ordinary HTTP 200 answer. The pointer is into
            // printer_'s own map, which outlives the call.
            const auto refused = faults.refuse.find(kind);
            reply = httpAnswer(200, "OK", "application/ipp",
                               ippAnswer(request.body, padding, refused == faults.refuse.end() ? nullptr : &refused->second));
        } else if (request.method == "GET" && !ppd_.empty()
                   && request.resource == "/printers/" + printer_.name + ".ppd") {
            std::string ppd = ppd_;
            // A PPD comment line of 3 + 196 + 1 = 200 bytes, which leaves the PPD's meaning alone;
            // padding of 1000 adds five.
            const std::string line = "*% " + std::string(196, 'x') + "\n";
            for (std::size_t added = 0; added < padding; added += line.size())
                ppd += line;
            reply = httpAnswer(200, "OK", "application/vnd.cups-ppd", ppd);
        } else {
            reply = httpAnswer(404, "Not Found", "text/plain", "");
        }
        // Counts answers that did not go out whole, whether the client went away or the stop came
        // first.
        if (!sendAll(client.fd, reply)) {
            ++cutAnswers_;
            return false;
        }
        if (!request.keepAlive)
            return false;
    }
}

void IppStandIn::serve()
{
    std::vector<Client> clients;
    for (;;) {
        // Rebuilt each round: 0 is the stop, 1 the listener, and client i sits at 2 + i.
        std::vector<pollfd> fds{{listener_.stopFd(), POLLIN, 0}, {listener_.fd(), POLLIN, 0}};
        for (const Client& client : clients)
            fds.push_back({client.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        // Goes backwards because erasing a client shifts only those after it, which are done
        // already. New clients are accepted after this loop, so the indexes still match fds.
        for (std::size_t i = clients.size(); i-- > 0;) {
            if (!fds[2 + i].revents)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(clients[i].fd, buffer, sizeof buffer);
            // 0 means the client closed its end, a negative value an error; both drop the client
            // along with any unfinished request.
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
            const int fd = ::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                clients.push_back({fd, {}, false});
        }
    }
    // Clients still connected when the stop came are closed here, as nothing else closes their
    // descriptors.
    for (const Client& client : clients)
        ::close(client.fd);
}
