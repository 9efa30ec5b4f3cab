/*
 * Keeps a QImage that is either 8-bit indexed or RGB32, next to a copy of its colour table. The
 * constructor from an image and Assign both go through take, which renews the two together. Handle
 * and Palette lend out pointers to these members, so they must not outlive the bitmap.
 */
#include "TBitmap.h"

#include <QImage>
#include <QPainter>

TBitmap::TBitmap() : image_(std::make_unique<QImage>()) {}

TBitmap::TBitmap(const QImage& image) : TBitmap() { take(image); }

TBitmap::~TBitmap() = default;

void TBitmap::Assign(const TGraphic& source) { take(source.Image()); }

void TBitmap::take(const QImage& image)
{
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_RGB32)
        *image_ = image;
    else
        *image_ = image.convertToFormat(QImage::Format_RGB32);
    // An RGB32 image has no colour table, so this empties the palette and Palette returns null.
    const QList<QRgb> colours = image_->colorTable();
    palette_.entries.assign(colours.begin(), colours.end());
}

int TBitmap::Width() const { return image_->width(); }

int TBitmap::Height() const { return image_->height(); }

void TBitmap::Draw(QPainter& painter, int x, int y) const { painter.drawImage(x, y, *image_); }

QImage TBitmap::Image() const { return *image_; }

HBITMAP TBitmap::Handle() const { return image_.get(); }

HPALETTE TBitmap::Palette() const { return palette_.entries.empty() ? nullptr : &palette_; }

int TBitmap::BitsPerPixel() const { return image_->isNull() ? 0 : image_->depth(); }
