/*
 * A signal travels from handler to loop as one byte through a socket pair, while an alarm runs
 * until the notifier drains the pair and calls onEnd. The pending flag tells a first request from
 * a second. Watch and Bound share the process's single alarm, so setting or clearing it for one
 * also replaces or cancels the other's countdown.
 */
#include "EndSignals.h"

#include "ApplicationMessages.h"

#include <QObject>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <utility>

namespace {

// A signal handler may do next to nothing safely: it writes a byte, which the
// loop reads.
int sockets[2] = {-1, -1};
std::atomic<int> pending{0};
// A lock taken in a handler could deadlock with the very thread it interrupted.
static_assert(std::atomic<int>::is_always_lock_free);

void onEndNotTaken(int)
{
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, messages::kNotAnswering,
                                                   sizeof messages::kNotAnswering - 1);
    _exit(1);
}

void onEndSignal(int)
{
    if (pending.exchange(1) != 0)
        _exit(0);
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(sockets[1], &byte, 1);
    alarm(endsignals::kEndTakenSeconds);
    errno = saved;
}

void handle(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

} // namespace

namespace endsignals {

void Watch(QObject* context, std::function<void()> onEnd)
{
    if (sockets[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sockets) != 0)
        return;
    auto* notifier = new QSocketNotifier(sockets[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onEnd = std::move(onEnd)] {
        char bytes[16];
        // The socket does not block, so read fails once it is empty and the loop ends.
        while (read(sockets[0], bytes, sizeof bytes) > 0) {
        }
        alarm(0);
        // Cleared before onEnd, so a signal arriving while that runs counts as a new first
        // request.
        pending = 0;
        onEnd();
    });
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler != SIG_IGN)
            handle(signal, onEndSignal);
    }
    handle(SIGALRM, onEndNotTaken);
}

Bound::Bound(unsigned seconds)
{
    handle(SIGALRM, onEndNotTaken);
    alarm(seconds);
}

Bound::~Bound() { alarm(0); }

} // namespace endsignals
