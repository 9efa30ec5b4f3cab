#pragma once

#include <stdexcept>
#include <string>

// The one error type the platform layer raises when a system service it wraps
// (print service, clipboard, picture decoder) fails. The message is UTF-8 and
// written for the user: it is what the message box shows.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    ~Exception() override;
};

// The print service has no destination of the name asked for.
class PrinterNotFound : public Exception {
public:
    using Exception::Exception;
    ~PrinterNotFound() override;
};
