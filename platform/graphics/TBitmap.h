#pragma once

#include "Dib.h"
#include "TGraphic.h"

#include <memory>

// A bitmap of 8 bits per pixel with a palette, or of 32 bits per pixel.
class TBitmap : public TGraphic {
public:
    TBitmap();
    // Takes the pixels of an Indexed8 or RGB32 image (any other format is converted to RGB32).
    explicit TBitmap(const QImage& image);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Becomes a copy of the picture's pixels, palette included.
    void Assign(const TGraphic& source);

    int Width() const override;
    int Height() const override;
    void Draw(QPainter& painter, int x, int y) const override;
    QImage Image() const override;

    HBITMAP Handle() const;
    // The palette of an 8-bit bitmap; null for 32-bit bitmaps.
    HPALETTE Palette() const;
    int BitsPerPixel() const;

private:
    void take(const QImage& image);

    std::unique_ptr<QImage> image_;
    LogPalette palette_;
};
