#pragma once

// The job room's follower: what becomes of the jobs the service has taken.
// Taking a job is not printing it: a printer may fail it later (a paper jam),
// someone may cancel it, or it may wait on a printer that was stopped. The
// follower asks the service about each job it is given every kInterval, on a
// thread and bounded connections of its own, so nothing the user does waits
// on it, until the job has ended or the follower is stopped. It tells, once per
// job, a job that ended aborted or cancelled, and once a job that waits
// because its printer is stopped or the job itself was stopped; a job that
// prints is not told.

#include "CupsCalls.h"
#include "CupsTypes.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CupsConnection;

class CupsJobFollower {
public:
    // Receives what is to be told, in the user's words, on the follower's thread.
    using Tell = std::function<void(const std::string& message)>;
    static constexpr std::chrono::milliseconds kInterval{2500};

    explicit CupsJobFollower(Tell tell);
    // Stops first.
    ~CupsJobFollower();
    CupsJobFollower(const CupsJobFollower&) = delete;
    CupsJobFollower& operator=(const CupsJobFollower&) = delete;

    // From the thread that stops it: follows job from now on, asking about it at once.
    // A job that cannot be followed (no thread can be had) is left alone.
    void follow(TakenJob job) noexcept;
    // Ends following at once: the request under way is interrupted, the
    // thread joined, the jobs forgotten. Jobs given later are followed again.
    void stop();
    // Its thread is there: some job is still being followed.
    bool running() const;

private:
    struct Followed {
        TakenJob job;
        bool toldWaiting = false;
    };
    void run();
    // False once the job needs no more following.
    bool ask(Followed& followed);
    bool askSafely(Followed& followed) noexcept;
    // The follower's connection to the service that took job; null when that
    // service cannot be reached now, or the follower is stopping.
    CupsConnection* connectionFor(const TakenJob& job);
    bool question(CupsConnection& connection, const TakenJob& job, ipp_op_t operation,
                  const std::vector<const char*>& attributes, cupscalls::IppPtr& answer);
    void forget(const TakenJob& job);

    const Tell tell_;
    mutable std::mutex mutex_; // guards everything below
    std::condition_variable changed_;
    std::vector<Followed> given_; // by follow, not yet taken by the thread
    std::map<std::string, std::unique_ptr<CupsConnection>> connections_; // by service
    bool stopping_ = false;
    bool running_ = false;
    std::thread thread_;
};
