#pragma once

#include <memory>

class TBitmap;

// The system clipboard, for bitmaps.
class TClipboard {
public:
    // From the toolkit's start on, hears whether the person has given the
    // program any input yet, which a Wayland compositor asks before it takes
    // a copy.
    void WatchInput();
    // Replaces the clipboard's content with a copy of the bitmap, offered to
    // other programs as image/png and image/bmp among Qt's image formats;
    // raises Exception when the session has no clipboard to take it, or its
    // display server refused the copy.
    void Assign(const TBitmap& bitmap);
    // A new 32-bit copy of the clipboard's bitmap; raises Exception when it holds none.
    std::unique_ptr<TBitmap> GetBitmap() const;
};

TClipboard* Clipboard();
