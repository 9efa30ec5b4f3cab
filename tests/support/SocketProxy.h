#pragma once

#include "SocketListener.h"

#include <atomic>
#include <string>

// A Unix-socket relay in front of a print service's socket, for faults in the
// middle of a conversation: once armed, it cuts the first connection whose
// upload passes a number of bytes, as a scheduler dying mid-submission would,
// or stalls everything from then on, as a frozen scheduler does (connections
// are still accepted by the system, nothing is read or answered).
class SocketProxy {
public:
    SocketProxy(std::string listenPath, std::string targetPath);
    ~SocketProxy();
    SocketProxy(const SocketProxy&) = delete;
    SocketProxy& operator=(const SocketProxy&) = delete;

    const std::string& path() const { return listener_.path(); }
    // Cuts the connection that is uploading once more than bytes have gone up
    // (on any connection) after this call.
    void cutUploadAfter(long bytes)
    {
        uploadedSinceArmed_ = 0;
        cutAfter_ = bytes;
    }
    bool cut() const { return cut_; }
    // Stalls once more than bytes have gone up after this call; 0 stalls at once.
    void stallUploadAfter(long bytes)
    {
        uploadedSinceArmed_ = 0;
        stallAfter_ = bytes;
        if (bytes == 0) {
            stalled_ = true;
            wake();
        }
    }
    bool stalled() const { return stalled_; }
    // Stalls everything once connections more have been taken after this call:
    // the next connection is accepted by the system and never answered.
    void stallAfterConnections(int connections) { connectionsBeforeStall_ = connections; }
    // Freezes the connection whose answer passes bytes come down after this
    // call, in the middle of that answer; the other connections go on.
    void freezeAnswerAfter(long bytes)
    {
        downloadedSinceArmed_ = 0;
        freezeAnswerAfter_ = bytes;
    }
    bool answerFrozen() const { return answerFrozen_; }
    // Connections taken so far.
    int connections() const { return connections_; }
    // Relays again what waited, as a scheduler woken with SIGCONT does.
    void release();

private:
    void serve();
    // Has the relay's thread look again at what it waits for: blocked in poll,
    // it would otherwise still accept the next connection after a stall.
    void wake();

    std::string targetPath_;
    SocketListener listener_;
    int wakePipe_[2] = {-1, -1};
    std::atomic<long> cutAfter_{-1};
    std::atomic<long> uploadedSinceArmed_{0};
    std::atomic<bool> cut_{false};
    std::atomic<long> stallAfter_{-1};
    std::atomic<bool> stalled_{false};
    std::atomic<int> connectionsBeforeStall_{-1};
    std::atomic<int> connections_{0};
    std::atomic<long> downloadedSinceArmed_{0};
    std::atomic<long> freezeAnswerAfter_{-1};
    std::atomic<bool> answerFrozen_{false};
};
