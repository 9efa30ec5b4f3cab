#pragma once

#include "Dib.h"

// A drawing surface; its handle is the device context graphics calls draw on.
class TCanvas {
public:
    explicit TCanvas(HDC handle) : handle_(handle) {}
    HDC Handle() const { return handle_; }

private:
    HDC handle_;
};
