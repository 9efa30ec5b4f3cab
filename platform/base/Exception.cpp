#include "Exception.h"

// Defined once, here: the type information of the error types then exists in
// one place for the program and the print module it loads, so that an error
// raised on one side is the same type on the other.
Exception::~Exception() = default;

PrinterNotFound::~PrinterNotFound() = default;
