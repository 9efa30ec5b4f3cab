#include "CupsConnection.h"

#include "CupsLogin.h"
#include "Exception.h"
#include "FaultPoint.h"
#include "PrintServiceMessages.h"
#include "ResourceMessages.h"

#include <dlfcn.h>
#include <malloc.h>
#include <string.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// libcups' texts for "there was no error" or a bare status name tell the user nothing.
bool saysSomething(const char* text, ipp_status_t status)
{
    return text && *text && std::strcmp(text, ippErrorString(status)) != 0 && std::strcmp(text, "Success") != 0;
}

// The service this thread talks to, as libcups named it before open turned the
// thread's default connection away from it.
struct Service {
    std::string server;
    int port = 0;
};
// libcups makes its state for a thread at the thread's first call and, when
// it has no memory for it, goes on with a null pointer: a crash. That state is
// asked for first, so that a thread short of memory ends in the message. The
// function is libcups' own, exported but not declared; without it the state
// is left to libcups.
void needLibcupsThreadState()
{
    using ThreadState = void* (*)();
    static const auto threadState = reinterpret_cast<ThreadState>(dlsym(RTLD_DEFAULT, "_cupsGlobals"));
    if (threadState && !threadState())
        throw std::bad_alloc();
}

Service& serviceOfThisThread()
{
    needLibcupsThreadState();
    thread_local Service service{cupsServer(), ippPort()};
    return service;
}

// Where the thread's default connection points once it has a bounded one.
constexpr char kNowhere[] = "/nonexistent/reportprint-default-connection.sock";

// Closes a connection without leaving its login in memory. libcups keeps the
// login's encoded form as the connection's auth string and as the value of
// its Authorization field, both handed out by libcups' getters: they are
// wiped first. Its clear form it keeps inside the connection, which httpClose
// frees without clearing and nothing public reaches: freed memory is
// overwritten while it closes. That setting is the process's, so two
// connections closing at once (the job follower's and a print's) take turns.
void wipe(const char* kept)
{
    if (kept)
        explicit_bzero(const_cast<char*>(kept), std::strlen(kept));
}

void closeForgettingLogin(http_t* http)
{
    if (!http)
        return;
    wipe(httpGetAuthString(http));
    wipe(httpGetField(http, HTTP_FIELD_AUTHORIZATION));
    static std::mutex closing;
    const std::lock_guard<std::mutex> lock(closing);
    const char* perturb = std::getenv("MALLOC_PERTURB_");
    mallopt(M_PERTURB, 0xa5);
    httpClose(http);
    mallopt(M_PERTURB, perturb ? std::atoi(perturb) : 0);
}

} // namespace

void CupsConnection::open()
{
    const Service& service = serviceOfThisThread();
    open(service.server, service.port);
}

void CupsConnection::open(const std::string& server, int port)
{
    if (http_)
        return;
    http_t* http = nullptr;
    if (faults::fails(faults::Point::HttpConnect2))
        errno = ECONNREFUSED;
    else if (wire_.open(server, port, kTimeoutSeconds * 1000, &cancelConnect_))
        // libcups talks to the wire, which carries it to the service. The
        // name is the service's, for the requests' Host field and TLS.
        http = httpConnect2(server.c_str(), port, wire_.address(), AF_UNSPEC, cupsEncryption(), 1,
                            kTimeoutSeconds * 1000, &cancelConnect_);
    // cupsGetNamedDest asks about a printer the service has no queue for
    // again, over the thread's default connection, which has no bound, before
    // it looks on the network; cupsCopyDestInfo would make the queue of a
    // printer found there over it (the program makes it itself: see
    // CupsTemporaryQueue). Pointed at nothing, those questions end at once.
    cupsSetServer(kNowhere);
    if (!http)
        throw Exception(interrupted_ ? messages::kEnding : messages::kServiceNotRunning);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (interrupted_) {
        httpClose(http);
        throw Exception(messages::kEnding);
    }
    http_ = http;
    server_ = server;
    port_ = port;
}

CupsConnection::~CupsConnection() { closeForgettingLogin(http_); }

CupsConnection::Request::Request(CupsConnection& connection) : connection_(connection)
{
    // libcups keeps both for the thread that calls it.
    cupsSetPasswordCB2(&CupsConnection::passwordCallback, &connection_);
    if (!connection_.loginUser_.empty())
        cupsSetUser(connection_.loginUser_.c_str());
    connection_.loginQuestions_ = 0;
    // After a stall, or an answer too large, nothing more is waited for.
    const CupsWire& wire = connection_.wire_;
    connection_.wire_.beginRequest(wire.stalled() || connection_.interrupted_ || wire.tooLarge()
                                       ? Clock::now()
                                       : Clock::now() + std::chrono::seconds(kTimeoutSeconds));
}

CupsConnection::Request::~Request()
{
    explicit_bzero(connection_.password_, sizeof connection_.password_);
    // A login asked for outside a request of ours is declined.
    cupsSetPasswordCB2(&CupsConnection::passwordCallback, nullptr);
    connection_.wire_.endRequest();
}

const char* CupsConnection::passwordCallback(const char*, http_t*, const char*, const char*, void* connection)
{
    return connection ? static_cast<CupsConnection*>(connection)->askLogin() : nullptr;
}

// Called by libcups, from inside the request, each time the service answers
// it with a demand for a login; asked again for the same request, the login
// given last was refused.
const char* CupsConnection::askLogin()
{
    // One 취소 ends the command: libcups asks again for each request it
    // makes (cupsGetNamedDest makes two), whatever the service answers.
    if (!asksLogin_ || loginDeclined_) {
        loginDeclined_ = true;
        return nullptr;
    }
    LoginQuestion question;
    question.server = server_;
    question.user = loginUser_.empty() ? cupsUser() : loginUser_;
    question.previousRefused = ++loginQuestions_ > 1;
    explicit_bzero(password_, sizeof password_);
    LoginAnswer answer;
    answer.password = password_;
    answer.capacity = sizeof password_;
    bool given = false;
    wire_.pause();
    try {
        given = !interrupted_ && CupsLogin::Ask(question, answer);
    } catch (...) {
        // Nothing may pass through libcups: a failed question declines.
    }
    wire_.resume(Clock::now() + std::chrono::seconds(kTimeoutSeconds));
    password_[sizeof password_ - 1] = '\0';
    if (!given || interrupted_ || answer.user.empty()) {
        explicit_bzero(password_, sizeof password_);
        loginDeclined_ = true;
        return nullptr;
    }
    loginUser_ = answer.user;
    // libcups logs in with the thread's user once the callback has returned.
    cupsSetUser(loginUser_.c_str());
    return password_;
}

void CupsConnection::interrupt()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
    cancelConnect_ = 1;
    wire_.interrupt();
}

std::string CupsConnection::transportFailure() const
{
    if (interrupted_)
        return messages::kEnding;
    if (loginDeclined())
        return messages::kLoginCancelled;
    if (wire_.tooLarge())
        return messages::kAnswerTooLarge;
    if (wire_.shortOfMemory())
        return messages::kNoMemory;
    if (wire_.stalled())
        return messages::kServiceNotAnswering;
    const ipp_status_t status = cupsLastError();
    if (httpError(http_) != 0 || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
        return messages::kConnectionLost;
    return {};
}

std::string CupsConnection::refusal() const
{
    // The service's words; its status when they say no more than that.
    if (wire_.answered()) {
        const std::string reason = serviceReason();
        return messages::refused(reason.empty() ? ippErrorString(cupsLastError()) : reason);
    }
    const char* words = cupsLastErrorString();
    return messages::refusedHere(words && *words ? words : ippErrorString(cupsLastError()));
}

bool CupsConnection::loginDeclined() const
{
    return loginDeclined_ || cupsLastError() == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED;
}

std::string CupsConnection::serviceReason()
{
    const char* text = cupsLastErrorString();
    return saysSomething(text, cupsLastError()) ? text : "";
}
