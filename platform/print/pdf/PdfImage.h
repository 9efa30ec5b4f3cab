#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>

class QImage;

// An image as a PDF document carries it: 8-bit RGB samples, top row first,
// compressed losslessly (FlateDecode). The same pixels make the same image
// once: the last images made are kept, so a page printed again, on any paper,
// places the image its first print made.
class PdfImage {
public:
    // The image of these pixels; alpha is dropped (the pictures printed are
    // opaque). Throws std::bad_alloc when the memory cannot be had.
    static std::shared_ptr<const PdfImage> of(const QImage& image);

    PdfImage(int width, int height, QByteArray stream)
        : width_(width), height_(height), stream_(std::move(stream))
    {
    }

    int width() const { return width_; }
    int height() const { return height_; }
    // The compressed samples, as the image's stream holds them.
    const QByteArray& stream() const { return stream_; }

    // How many images are kept, and the bytes they and the pixels they were
    // made from hold.
    static constexpr int kKept = 2;
    static std::size_t keptBytes();
    // How many images were made so far, rather than found kept.
    static std::uint64_t made();

private:
    int width_;
    int height_;
    QByteArray stream_;
};
