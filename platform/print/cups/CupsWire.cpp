#include "CupsWire.h"

#include "Exception.h"
#include "ResourceMessages.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace {

// A response head longer than this is no head a service sends: it is only counted.
constexpr std::size_t kLongestHead = 16 * 1024;
constexpr std::size_t kChunk = 64 * 1024;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void nonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A folder for the wire's socket that only this user can enter, where a
// socket's name fits: the user's runtime folder, the temporary one, /tmp.
std::string privateFolder()
{
    constexpr std::size_t kRoom = sizeof(sockaddr_un{}.sun_path) - sizeof("/reportprint-XXXXXX/wire");
    const char* const bases[] = {std::getenv("XDG_RUNTIME_DIR"), std::getenv("TMPDIR"), "/tmp"};
    for (const char* base : bases) {
        if (!base || *base != '/' || std::strlen(base) > kRoom)
            continue;
        std::string folder = std::string(base) + "/reportprint-XXXXXX";
        if (::mkdtemp(folder.data()))
            return folder;
    }
    return {};
}

// The value of the header field name (lower case) in head; -1 when it has none.
long long declaredLength(std::string_view head)
{
    std::string lower(head);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const std::size_t at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return -1;
    return std::strtoll(lower.c_str() + at + sizeof("\r\ncontent-length:") - 1, nullptr, 10);
}

} // namespace

// libcups' socket to the wire, and the wire's to the service, with what waits
// to go each way.
struct CupsWire::Pair {
    // What was read from one side and not yet written to the other. A
    // request may carry a login: what has gone is wiped, never left behind.
    struct Buffer {
        char bytes[kChunk];
        std::size_t at = 0;
        std::size_t size = 0;
        bool empty() const { return at == size; }
        ~Buffer() { explicit_bzero(bytes, sizeof bytes); }
        // Reads what fd has into the empty buffer: what recv returned.
        ssize_t readFrom(int fd)
        {
            const ssize_t got = ::recv(fd, bytes, sizeof bytes, 0);
            at = 0;
            size = got > 0 ? std::size_t(got) : 0;
            return got;
        }
        // Writes what it can to fd; false when fd is broken.
        bool writeTo(int fd)
        {
            const ssize_t put = ::send(fd, bytes + at, size - at, MSG_NOSIGNAL);
            if (put < 0)
                return errno == EAGAIN || errno == EINTR;
            at += std::size_t(put);
            if (empty()) {
                explicit_bzero(bytes, size);
                at = size = 0;
            }
            return true;
        }
    };
    int client = -1;
    int service = -1;
    Buffer toService;
    Buffer toClient;
    bool serviceEnded = false;
    // The head of the answer under way, while it is read (plain HTTP only).
    bool readingHead = false;
    std::string head;
    ~Pair()
    {
        // Whatever the service still sends is left unread.
        if (service >= 0)
            ::shutdown(service, SHUT_RDWR);
        closeFd(service);
        closeFd(client);
    }
};

CupsWire::CupsWire() = default;

CupsWire::~CupsWire()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    wake();
    if (thread_.joinable())
        thread_.join();
    pair_.reset();
    closeFd(listener_);
    closeFd(firstService_);
    closeFd(wake_[0]);
    closeFd(wake_[1]);
    if (!folder_.empty()) {
        ::unlink(address_.addr.un.sun_path);
        ::rmdir(folder_.c_str());
    }
    httpAddrFreeList(service_);
}

bool CupsWire::open(const std::string& server, int port, int connectMilliseconds, int* cancel)
{
    connectMilliseconds_ = connectMilliseconds;
    cancel_ = cancel;
    const std::string portText = std::to_string(port);
    service_ = httpAddrGetList(server.c_str(), AF_UNSPEC, portText.c_str());
    if (!service_ || !httpAddrConnect2(service_, &firstService_, connectMilliseconds, cancel))
        return false;
    // Short of descriptors, or of room for a folder: the system's resources ran out.
    folder_ = privateFolder();
    if (folder_.empty())
        throw Exception(messages::kNoThread);
    address_.addr.un.sun_family = AF_LOCAL;
    std::snprintf(address_.addr.un.sun_path, sizeof address_.addr.un.sun_path, "%s/wire", folder_.c_str());
    listener_ = ::socket(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || ::bind(listener_, &address_.addr.addr, sizeof address_.addr.un) != 0
        || ::listen(listener_, 4) != 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Exception(messages::kNoThread);
    thread_ = std::thread([this] { run(); });
    return true;
}

void CupsWire::wake()
{
    if (wake_[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
    }
}

void CupsWire::beginRequest(Clock::time_point deadline)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        requesting_ = true;
        paused_ = false;
        deadline_ = deadline;
        sent_ = false;
        answerBytes_ = 0;
        // A thread that wakes before the deadline finds it then: a hand-off
        // less per request, which a busy machine makes dear.
        if (sleepsUntil_ <= deadline)
            return;
    }
    wake();
}

void CupsWire::endRequest()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    requesting_ = false;
}

void CupsWire::pause()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    paused_ = true;
}

void CupsWire::resume(Clock::time_point deadline)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        paused_ = false;
        if (!refusing_)
            deadline_ = deadline;
        if (sleepsUntil_ <= deadline)
            return;
    }
    wake();
}

void CupsWire::interrupt()
{
    interrupted_ = true;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        refusing_ = true;
    }
    wake();
}

bool CupsWire::answered() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return sent_ && answerBytes_ > 0;
}

void CupsWire::run()
{
    for (;;) {
        int timeout = -1;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (closing_)
                return;
            if (requesting_ && !paused_ && !refusing_) {
                const auto now = Clock::now();
                if (now >= deadline_) {
                    // Unanswered for the whole bound (or after a stall, an
                    // answer too large, an interrupt): the request ends.
                    if (!interrupted_ && !tooLarge_)
                        stalled_ = true;
                    refusing_ = true;
                } else if (deadline_ != Clock::time_point::max()) {
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now).count();
                    timeout = int(std::min<long long>(left, 60 * 1000));
                }
            }
            sleepsUntil_ = timeout < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout);
            if (refusing_) {
                // libcups sees its socket end, and its retries refused.
                pair_.reset();
                closeFd(listener_);
                closeFd(firstService_);
            }
        }
        pollfd fds[4] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
        constexpr std::size_t pairAt = 2;
        if (pair_) {
            fds[pairAt] = {pair_->client,
                           short(!pair_->toClient.empty() ? POLLOUT : pair_->toService.empty() ? POLLIN : 0), 0};
            fds[pairAt + 1] = {pair_->service,
                               short(pair_->toService.empty()
                                         ? (pair_->toClient.empty() && !pair_->serviceEnded ? POLLIN : 0)
                                         : POLLOUT),
                               0};
        }
        // A negative descriptor is left out.
        if (::poll(fds, 4, timeout) < 0)
            continue;
        if (fds[0].revents) {
            char drained[64];
            while (::read(wake_[0], drained, sizeof drained) > 0) {
            }
        }
        try {
            if (listener_ >= 0 && fds[1].revents)
                accept();
            else if (pair_ && !carry(*pair_, fds[pairAt].revents, fds[pairAt + 1].revents))
                pair_.reset();
        } catch (const std::bad_alloc&) {
            // Nothing may leave the thread: the request ends, and says why.
            const std::lock_guard<std::mutex> lock(mutex_);
            shortOfMemory_ = true;
            refusing_ = true;
        }
    }
}

void CupsWire::accept()
{
    // Had before the connection is taken, which a lack of memory leaves waiting.
    auto pair = std::make_unique<Pair>();
    pair->client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (pair->client < 0)
        return;
    // libcups keeps one socket at a time: a new one replaces the old.
    pair_.reset();
    if (firstService_ >= 0) {
        pair->service = firstService_;
        firstService_ = -1;
    } else if (!httpAddrConnect2(service_, &pair->service, connectMilliseconds_, cancel_)) {
        // The service is gone: libcups sees the connection end.
        pair->service = -1;
        return;
    }
    nonBlocking(pair->service);
    pair_ = std::move(pair);
}

bool CupsWire::carry(Pair& pair, short clientEvents, short serviceEvents)
{
    // libcups wrote: all of it goes to the service, and what the service says
    // next is the answer to it.
    if ((clientEvents & (POLLIN | POLLHUP | POLLERR)) && pair.toService.empty()) {
        const ssize_t got = pair.toService.readFrom(pair.client);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return false;
        if (got > 0) {
            pair.readingHead = true;
            pair.head.clear();
            const std::lock_guard<std::mutex> lock(mutex_);
            sent_ = true;
            answerBytes_ = 0;
        }
    }
    if ((clientEvents & POLLOUT) && !pair.toClient.empty() && !pair.toClient.writeTo(pair.client))
        return false;
    if ((serviceEvents & POLLOUT) && !pair.toService.empty() && !pair.toService.writeTo(pair.service))
        return false;
    if ((serviceEvents & (POLLIN | POLLHUP | POLLERR)) && pair.toClient.empty() && !pair.serviceEnded
        && !fromService(pair))
        return false;
    // All the service said has reached libcups: its socket ends as the service's did.
    return !(pair.serviceEnded && pair.toClient.empty());
}

bool CupsWire::fromService(Pair& pair)
{
    const ssize_t got = pair.toClient.readFrom(pair.service);
    const char* buffer = pair.toClient.bytes;
    if (got < 0)
        return errno == EAGAIN || errno == EINTR;
    if (got == 0) {
        pair.serviceEnded = true;
        return true;
    }
    long long declared = -1;
    if (pair.readingHead) {
        pair.head.append(buffer, std::min(std::size_t(got), kLongestHead - pair.head.size()));
        for (;;) {
            if (pair.head.compare(0, std::min<std::size_t>(5, pair.head.size()), std::string("HTTP/"), 0,
                                  std::min<std::size_t>(5, pair.head.size()))
                != 0) {
                // Not plain HTTP (encrypted): only counted.
                pair.readingHead = false;
                break;
            }
            const std::size_t end = pair.head.find("\r\n\r\n");
            if (end == std::string::npos) {
                pair.readingHead = pair.head.size() < kLongestHead;
                break;
            }
            // "100 Continue" comes before the answer itself.
            if (pair.head.size() > 9 && pair.head[9] == '1') {
                pair.head.erase(0, end + 4);
                continue;
            }
            declared = declaredLength(std::string_view(pair.head).substr(0, end));
            pair.readingHead = false;
            break;
        }
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        answerBytes_ += std::size_t(got);
        if (declared > (long long)kMaxAnswerBytes || answerBytes_ > kMaxAnswerBytes) {
            tooLarge_ = true;
            refusing_ = true;
            return false;
        }
    }
    return true;
}
