#pragma once

class QImage;
class QPainter;

// A picture that can be drawn and converted into a bitmap.
class TGraphic {
public:
    virtual ~TGraphic();
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Draws the picture with its top-left corner at (x, y), pixel for pixel.
    virtual void Draw(QPainter& painter, int x, int y) const = 0;
    // The picture's pixels, shared, not copied: what TBitmap::Assign takes.
    virtual QImage Image() const = 0;
};
