/*
 * Ends the process when the message loop of the thread that built the watch stops turning. A
 * second thread writes a byte to a pipe at each tick; the loop's socket notifier drains it and
 * sets an atomic flag, which the next tick takes back. Ticks that find no answer add up, and at
 * the bound the thread writes one line to stderr and exits.
 */
#include "LoopWatch.h"

#include "ApplicationMessages.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <utility>

namespace {

// The watch holds nothing on its stack but a few words.
constexpr std::size_t kWatchStackBytes = 64 * 1024;
constexpr int kTickMilliseconds = 1000;

void say(const char* line, std::size_t length)
{
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line, length);
}

void* nothing(void*) { return nullptr; }

// Whether a thread such as Qt's pools start (the default stack) can be had now.
bool threadCanBeHad()
{
    pthread_t probe;
    if (pthread_create(&probe, nullptr, nothing, nullptr) != 0)
        return false;
    pthread_join(probe, nullptr);
    return true;
}

void closeBoth(int (&ends)[2])
{
    for (int& end : ends)
        if (end >= 0)
            close(std::exchange(end, -1));
}

} // namespace

LoopWatch::LoopWatch(unsigned boundSeconds) : bound_(boundSeconds)
{
    // The ping pipe does not block: the drain below ends once it is empty, and a stuck loop that
    // lets it fill cannot hold up tick().
    if (pipe2(ping_, O_CLOEXEC | O_NONBLOCK) != 0 || pipe2(stop_, O_CLOEXEC) != 0)
        return;
    answer_ = std::make_unique<QSocketNotifier>(ping_[0], QSocketNotifier::Read);
    QObject::connect(answer_.get(), &QSocketNotifier::activated, answer_.get(), [this] {
        char bytes[64];
        while (read(ping_[0], bytes, sizeof bytes) > 0) {
        }
        answered_ = true;
    });
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return;
    pthread_attr_setstacksize(&attributes, kWatchStackBytes);
    started_ = pthread_create(&thread_, &attributes, watch, this) == 0;
    pthread_attr_destroy(&attributes);
}

LoopWatch::~LoopWatch()
{
    // The thread uses both pipes, so it is joined before they close; the notifier goes before its
    // descriptor does.
    if (started_) {
        [[maybe_unused]] const ssize_t written = write(stop_[1], "", 1);
        pthread_join(thread_, nullptr);
    }
    answer_.reset();
    closeBoth(ping_);
    closeBoth(stop_);
}

void LoopWatch::Arm()
{
    missed_ = 0;
    // Set before armed_, so the first armed tick counts no miss.
    answered_ = true;
    armed_ = true;
}

void LoopWatch::Disarm() { armed_ = false; }

void* LoopWatch::watch(void* self)
{
    auto* watch = static_cast<LoopWatch*>(self);
    pollfd stop{watch->stop_[0], POLLIN, 0};
    while (poll(&stop, 1, kTickMilliseconds) == 0)
        watch->tick();
    return nullptr;
}

// Counted in ticks, not by the clock: a process stopped (SIGSTOP) and then
// continued has not been stuck meanwhile.
void LoopWatch::tick()
{
    if (!armed_) {
        missed_ = 0;
        return;
    }
    // With a bound of 20, a loop that never answers the first ping ends the program 20 ticks after
    // it.
    missed_ = answered_.exchange(false) ? 0 : missed_ + 1;
    if (missed_ >= bound_) {
        if (threadCanBeHad())
            say(messages::kNotAnswering, sizeof messages::kNotAnswering - 1);
        else
            say(messages::kNoThreadToGoOn, sizeof messages::kNoThreadToGoOn - 1);
        // Runs no destructors or exit handlers, which could wait on the stuck loop.
        _exit(1);
    }
    [[maybe_unused]] const ssize_t written = write(ping_[1], "", 1);
}
