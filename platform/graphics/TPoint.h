#pragma once

// A point on a drawing surface, in device pixels.
struct TPoint {
    int X = 0;
    int Y = 0;
};
