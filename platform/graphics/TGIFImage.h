#pragma once

#include "TGraphic.h"

#include <QSize>

#include <cstddef>
#include <memory>
#include <span>

// A GIF picture: the first image of the file on its logical screen, with the
// file's colour table. Converts into an 8-bit paletted TBitmap by assignment.
class TGIFImage : public TGraphic {
public:
    TGIFImage();
    ~TGIFImage() override;
    TGIFImage(const TGIFImage&) = delete;
    TGIFImage& operator=(const TGIFImage&) = delete;

    // Decodes GIF data; raises Exception when the data is not a usable GIF,
    // and then keeps the picture it held before.
    void LoadFromMemory(std::span<const std::byte> data);
    // The size of the picture in GIF data, from its header alone; raises
    // Exception as LoadFromMemory does when the header is not usable.
    static QSize ScreenSize(std::span<const std::byte> data);

    int Width() const override;
    int Height() const override;
    void Draw(QPainter& painter, int x, int y) const override;
    QImage Image() const override;

private:
    std::unique_ptr<QImage> image_;
    // The same pixels in 32 bits, as they are drawn (see Draw).
    std::unique_ptr<QImage> shown_;
};
