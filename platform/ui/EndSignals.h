#pragma once

#include <functional>

class QObject;

// Requests from outside to end (SIGTERM, SIGINT, SIGHUP) reach the message
// loop: each becomes a call of the function Watch was given, on the loop's
// thread. The loop must take a request within kEndTakenSeconds: a program
// that does not is stuck, and ends then with one line on stderr and status 1.
// A second request before the loop took the first ends it at once, status 0.
// A signal the program was started to ignore (nohup, a background job) stays
// ignored.
namespace endsignals {

inline constexpr unsigned kEndTakenSeconds = 3;

// From now until context is destroyed; a later Watch takes over. Where no
// socket pair can be had, the signals keep what they did before.
void Watch(QObject* context, std::function<void()> onEnd);

// Ending itself must not hang, whatever it waits on: while one of these
// lives, past its bound the program ends as one stuck at a request to end does.
class Bound {
public:
    explicit Bound(unsigned seconds);
    ~Bound();
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;
};

} // namespace endsignals
