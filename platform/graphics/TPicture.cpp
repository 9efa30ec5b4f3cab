/*
 * Holds a picture either decoded, in graphic_, or as a pending decode with its size known.
 * LoadFromResource sets up the pending form, and the first call of Graphic turns it into the
 * decoded one on the calling thread. Both ways of loading obtain the new content before dropping
 * the old, then call OnChange.
 */
#include "TPicture.h"

#include "Exception.h"
#include "TBitmap.h"
#include "TClipboard.h"
#include "TGIFImage.h"

#include <QFile>

namespace {

std::span<const std::byte> bytesOf(const QByteArray& data)
{
    return std::as_bytes(std::span(data.constData(), std::size_t(data.size())));
}

} // namespace

TPicture::TPicture() = default;

TPicture::~TPicture() = default;

TGraphic* TPicture::Graphic() const
{
    // get leaves the future invalid even when it throws, so a failed decode is not tried again and
    // later calls return null.
    if (decoding_.valid())
        graphic_ = decoding_.get();
    return graphic_.get();
}

int TPicture::Width() const
{
    if (decoding_.valid())
        return decodingWidth_;
    return graphic_ ? graphic_->Width() : 0;
}

int TPicture::Height() const
{
    if (decoding_.valid())
        return decodingHeight_;
    return graphic_ ? graphic_->Height() : 0;
}

void TPicture::LoadFromResource(const QString& path)
{
    QFile resource(path);
    if (!resource.open(QIODevice::ReadOnly))
        throw Exception("missing picture resource " + path.toStdString());
    const QByteArray data = resource.readAll();
    const QSize size = TGIFImage::ScreenSize(bytesOf(data));
    // Deferred starts no thread: the function runs inside get. It captures its own QByteArray
    // because the local one is gone by then.
    decoding_ = std::async(std::launch::deferred, [data]() -> std::unique_ptr<TGraphic> {
        auto gif = std::make_unique<TGIFImage>();
        gif->LoadFromMemory(bytesOf(data));
        return gif;
    });
    graphic_.reset();
    decodingWidth_ = size.width();
    decodingHeight_ = size.height();
    if (OnChange)
        OnChange();
}

void TPicture::Assign(TClipboard& clipboard) { replace(clipboard.GetBitmap()); }

void TPicture::replace(std::unique_ptr<TGraphic> graphic)
{
    // Dropping a deferred decode that was never asked for discards it without running it.
    decoding_ = {};
    graphic_ = std::move(graphic);
    if (OnChange)
        OnChange();
}
