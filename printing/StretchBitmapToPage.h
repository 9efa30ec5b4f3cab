#pragma once

#include "TPoint.h"

class TBitmap;
class TCanvas;

// Draws the whole bitmap over the current printer's printable area from origin,
// each direction scaled on its own. False when the bitmap cannot be copied or
// the drawing call fails; then nothing is drawn. The caller keeps the bitmap.
bool StretchBitmapToPage(const TBitmap& bitmap, TCanvas& canvas, TPoint origin);
