#pragma once

// A print service that wants a login: who asks the person for it. The back
// end knows no windows: the printer installs the asker (its login dialog),
// tests may install an answerer of their own. With none installed a login is
// declined at once, since libcups' own question would wait on a terminal
// nobody may be looking at.

#include <cstddef>
#include <functional>
#include <string>

struct LoginQuestion {
    std::string server;           // the service's host, as the connection names it
    std::string user;             // the name to offer: the one given last, else the login name
    bool previousRefused = false; // the service refused the login given last for this request
};

// The person's answer. The password goes into a buffer the connection owns
// and wipes, never into a string that leaves copies behind when it grows.
struct LoginAnswer {
    std::string user;
    char* password = nullptr;
    std::size_t capacity = 0; // of password, its terminating zero included
};

class CupsLogin {
public:
    // Fills answer and returns true; false when the person declined.
    using Asker = std::function<bool(const LoginQuestion&, LoginAnswer&)>;

    // Installs who asks, for every thread; returns the one installed before.
    static Asker Install(Asker asker);

    // Asks the installed asker, on the calling thread.
    static bool Ask(const LoginQuestion& question, LoginAnswer& answer);
};
