/*
 * Fills a picture from a GIF resource or from the clipboard. Both ways build the new graphic
 * completely before replace swaps it in, so an exception while loading leaves the old one in
 * place.
 */
#include "TPicture.h"

#include "Exception.h"
#include "TBitmap.h"
#include "TClipboard.h"
#include "TGIFImage.h"

#include <QFile>

TPicture::TPicture() = default;

TPicture::~TPicture() = default;

void TPicture::LoadFromResource(const QString& path)
{
    QFile resource(path);
    if (!resource.open(QIODevice::ReadOnly))
        throw Exception("missing picture resource " + path.toStdString());
    const QByteArray data = resource.readAll();
    auto gif = std::make_unique<TGIFImage>();
    gif->LoadFromMemory(std::as_bytes(std::span(data.constData(), std::size_t(data.size()))));
    replace(std::move(gif));
}

void TPicture::Assign(TClipboard& clipboard) { replace(clipboard.GetBitmap()); }

void TPicture::replace(std::unique_ptr<TGraphic> graphic)
{
    // The previous graphic is destroyed here, so pointers obtained from Graphic() are stale by the
    // time OnChange runs.
    graphic_ = std::move(graphic);
    if (OnChange)
        OnChange();
}
