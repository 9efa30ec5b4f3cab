// A print service that freezes in the middle of a job, for the process-level
// tests: relays LISTEN to the scheduler's socket TARGET, and once more than
// BYTES have gone up it stops accepting and reading, as a scheduler under
// SIGSTOP does (0: frozen from the start, before anything is read).
//   stall_proxy LISTEN TARGET BYTES
// Prints "ready" once LISTEN takes connections and "stalled" when it freezes.
//   SIGUSR1  relays again everything that waited ("released")
//   SIGUSR2  relays again, but the upload that was frozen is cut instead of
//            finished ("released"; "cut" once it is): the scheduler never sees
//            the rest of that document, while requests sent afresh get through
//   SIGTERM, SIGINT, SIGHUP  end it; every relay is closed.

#include "SocketProxy.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>

namespace {

// A request sent afresh (a cancel, a lookup) is well under this; a frozen
// document upload has far more than this waiting, so its first read after the
// release passes it.
constexpr long kFreshRequestBytes = 2048;

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: stall_proxy LISTEN TARGET BYTES\n");
        return 2;
    }
    char* end = nullptr;
    const long bytes = std::strtol(argv[3], &end, 10);
    if (*end != '\0' || bytes < 0) {
        std::fprintf(stderr, "stall_proxy: BYTES must be a number, 0 or more\n");
        return 2;
    }

    // Blocked before the relay's thread starts, so that only sigtimedwait below sees them.
    sigset_t handled;
    sigemptyset(&handled);
    for (const int signal : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&handled, signal);
    pthread_sigmask(SIG_BLOCK, &handled, nullptr);
    // A side that went away ends its relay, not the proxy.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        SocketProxy proxy(argv[1], argv[2]);
        proxy.stallUploadAfter(bytes);
        say("ready");
        bool stalled = false;
        bool cut = false;
        for (;;) {
            // The relay's thread changes these on its own: look at them often.
            if (proxy.stalled() && !stalled)
                say("stalled");
            stalled = proxy.stalled();
            if (proxy.cut() && !cut)
                say("cut");
            cut = proxy.cut();
            const timespec tick{0, 20 * 1000 * 1000};
            const int signal = sigtimedwait(&handled, nullptr, &tick);
            if (signal == SIGUSR1 || signal == SIGUSR2) {
                if (signal == SIGUSR2)
                    proxy.cutUploadAfter(kFreshRequestBytes);
                proxy.release();
                stalled = false;
                say("released");
            } else if (signal > 0) {
                break;
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "stall_proxy: %s\n", error.what());
        return 1;
    }
    return 0;
}
