#pragma once

class TBitmap;
class TCanvas;

// Where a page image starts on the printed page, in device pixels.
struct TPoint {
    int X = 0;
    int Y = 0;
};

// Draws the whole bitmap over the current printer's printable area from origin,
// each direction scaled on its own. False when the bitmap cannot be copied or
// the drawing call fails; then nothing is drawn. The caller keeps the bitmap.
bool StretchBitmapToPage(const TBitmap& bitmap, TCanvas& canvas, TPoint origin);
