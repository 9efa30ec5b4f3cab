#pragma once

#include <atomic>
#include <memory>

#include <pthread.h>

class QSocketNotifier;

// The message loop must keep turning. Qt's drawing shares large pieces of work
// out to a thread pool of its own and waits for every piece; a pool thread
// that could not be started (no room for its stack) leaves the loop waiting
// for good, and no public interface reaches that pool to start its threads
// ahead. So a thread of the program's own asks the loop every second: while
// armed, a loop that has not answered for the bound is stuck, and the program
// ends with one line on stderr that says why (no thread could be had, or
// simply not answering) and status 1. Every wait of the program keeps the
// loop turning (BusyWait), so only a stuck loop goes unanswered.
class LoopWatch {
public:
    static constexpr unsigned kBoundSeconds = 20;

    // Watches the loop of the calling thread. Started false when its thread
    // or its pipe could not be had; it then never ends the program.
    explicit LoopWatch(unsigned boundSeconds = kBoundSeconds);
    ~LoopWatch();
    LoopWatch(const LoopWatch&) = delete;
    LoopWatch& operator=(const LoopWatch&) = delete;

    bool Started() const { return started_; }

    // Counting starts afresh at Arm; while disarmed the loop may stop.
    void Arm();
    void Disarm();

private:
    static void* watch(void* self);
    void tick();

    const unsigned bound_;
    int ping_[2] = {-1, -1};
    int stop_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> answer_;
    std::atomic<bool> armed_{false};
    std::atomic<bool> answered_{true};
    std::atomic<unsigned> missed_{0};
    pthread_t thread_{};
    bool started_ = false;
};
