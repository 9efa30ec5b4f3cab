#include "PdfImage.h"

#include <QImage>

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// libdeflate's level 6 gives the size zlib's default level gives, in a third
// of the time (docs/performance.md).
constexpr int kLevel = 6;

struct Kept {
    QImage pixels; // its own copy: the caller's pixels may be a buffer that goes away
    std::shared_ptr<const PdfImage> image;
};

// Most recently made first. Two: the report page and the bare form picture.
std::array<Kept, PdfImage::kKept> kept;
std::mutex keptLock;
std::uint64_t madeSoFar = 0;

// The same pixels, byte for byte: the same format, size and colours, and every
// row's bytes. Bytes that differ but show the same colour only cost a new image.
bool samePixels(const QImage& a, const QImage& b)
{
    if (a.format() != b.format() || a.size() != b.size() || a.colorTable() != b.colorTable())
        return false;
    const auto rowBytes = std::size_t((qsizetype(a.width()) * a.depth() + 7) / 8);
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), rowBytes) != 0)
            return false;
    return true;
}

// Red, green and blue of each pixel, rows one after the other. The capture's
// 32-bit pixels are taken straight; other formats through Qt's conversion.
QByteArray samplesOf(const QImage& image)
{
    const bool direct = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
    const QImage source = direct ? image : image.convertToFormat(QImage::Format_RGB32);
    if (source.isNull())
        throw std::bad_alloc();
    const auto width = std::size_t(source.width());
    QByteArray samples(qsizetype(width * 3) * source.height(), Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(samples.data());
    for (int y = 0; y < source.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (std::size_t x = 0; x < width; ++x) {
            *out++ = uchar(qRed(row[x]));
            *out++ = uchar(qGreen(row[x]));
            *out++ = uchar(qBlue(row[x]));
        }
    }
    return samples;
}

QByteArray compressed(const QByteArray& samples)
{
    const std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(kLevel), &libdeflate_free_compressor);
    if (!compressor)
        throw std::bad_alloc();
    QByteArray stream(qsizetype(libdeflate_zlib_compress_bound(compressor.get(), std::size_t(samples.size()))),
                      Qt::Uninitialized);
    const std::size_t size = libdeflate_zlib_compress(compressor.get(), samples.constData(),
                                                      std::size_t(samples.size()), stream.data(),
                                                      std::size_t(stream.size()));
    // The bound always holds the stream.
    Q_ASSERT(size > 0);
    stream.truncate(qsizetype(size));
    stream.squeeze();
    return stream;
}

} // namespace

std::shared_ptr<const PdfImage> PdfImage::of(const QImage& image)
{
    const std::lock_guard lock(keptLock);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!kept[i].image || !samePixels(kept[i].pixels, image))
            continue;
        std::rotate(kept.begin(), kept.begin() + std::ptrdiff_t(i), kept.begin() + std::ptrdiff_t(i) + 1);
        return kept.front().image;
    }
    auto made = std::make_shared<const PdfImage>(image.width(), image.height(), compressed(samplesOf(image)));
    QImage copy = image.copy();
    if (copy.isNull())
        throw std::bad_alloc();
    std::rotate(kept.begin(), kept.end() - 1, kept.end());
    kept.front() = {std::move(copy), made};
    ++madeSoFar;
    return made;
}

std::uint64_t PdfImage::made()
{
    const std::lock_guard lock(keptLock);
    return madeSoFar;
}

std::size_t PdfImage::keptBytes()
{
    const std::lock_guard lock(keptLock);
    std::size_t bytes = 0;
    for (const Kept& k : kept)
        if (k.image)
            bytes += std::size_t(k.pixels.sizeInBytes()) + std::size_t(k.image->stream().size());
    return bytes;
}
