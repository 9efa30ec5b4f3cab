#include "PdfPage.h"

#include "PdfImage.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>
#include <vector>

// Records where each image goes; the document is written from that.
class PdfPage::Engine : public QPaintEngine {
public:
    // Every feature, so that the painter hands each image over whole with its
    // transformation rather than resampling it itself.
    Engine() : QPaintEngine(AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }

    void updateState(const QPaintEngineState& state) override
    {
        // The painter flags what changed since the last call, so both values are kept for the
        // images drawn later.
        if (state.state() & DirtyTransform)
            transform_ = state.transform();
        if (state.state() & DirtyHints)
            smooth_ = state.renderHints().testFlag(QPainter::SmoothPixmapTransform);
    }

    void drawImage(const QRectF& target, const QImage& image, const QRectF& source,
                   Qt::ImageConversionFlags) override
    {
        // An empty target would give a matrix with no area, which shows nothing.
        if (image.isNull() || target.isEmpty())
            return;
        const QImage part = source == QRectF(image.rect()) ? image : image.copy(source.toAlignedRect());
        if (part.isNull())
            return;
        // A PDF image fills the unit square, its top row at the top (y = 1).
        const QTransform unitOntoTarget(target.width(), 0, 0, -target.height(), target.x(), target.bottom());
        // Qt applies the left factor first: unit square onto target, then the painter's
        // transformation. With a target at (10, 20), 100 wide and 50 high, (0, 1) lands on (10,
        // 20), the top left, and (1, 0) on (110, 70), the bottom right.
        placements.push_back({PdfImage::of(part), unitOntoTarget * transform_, smooth_});
    }

    void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) override
    {
        drawImage(target, pixmap.toImage(), source, Qt::AutoColor);
    }

    struct Placement {
        // Shared, so the image outlives its place among the few PdfImage keeps, and its address
        // stays unique for the comparison in document.
        std::shared_ptr<const PdfImage> image;
        QTransform onDevice; // the unit square onto device pixels
        bool smooth;
    };
    std::vector<Placement> placements;

private:
    QTransform transform_;
    bool smooth_ = false;
};

PdfPage::PdfPage(const QPageLayout& layout, int resolution)
    : layout_(layout), resolution_(resolution), engine_(std::make_unique<Engine>())
{
}

// Defined here, where Engine is a complete type, as deleting it requires.
PdfPage::~PdfPage() = default;

QPaintEngine* PdfPage::paintEngine() const { return engine_.get(); }

int PdfPage::metric(PaintDeviceMetric metric) const
{
    const QRect area = layout_.paintRectPixels(resolution_);
    switch (metric) {
    case PdmWidth:
        return area.width();
    case PdmHeight:
        return area.height();
    case PdmWidthMM:
        return qRound(area.width() * 25.4 / resolution_);
    case PdmHeightMM:
        return qRound(area.height() * 25.4 / resolution_);
    case PdmNumColors:
        return INT_MAX;
    case PdmDepth:
        return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
        return resolution_;
    case PdmDevicePixelRatio:
        return 1;
    case PdmDevicePixelRatioScaled:
        return int(devicePixelRatioFScale());
    default:
        // Metrics of a later Qt than the oldest this builds with (6.8's
        // fractional device pixel ratio): the page's ratio is 1, which Qt
        // takes from the ones above.
        return 0;
    }
}

namespace {

// A text string of the document's information: UTF-16 with its byte order
// mark, in hexadecimal, so that no character of a title can end the string.
QByteArray textString(const QString& text)
{
    // "A" becomes <FEFF0041>; a character beyond 16 bits takes two units, as UTF-16 has it.
    QByteArray hex = "<FEFF";
    for (const QChar c : text) {
        char unit[5];
        std::snprintf(unit, sizeof unit, "%04X", unsigned(c.unicode()));
        hex += unit;
    }
    return hex + '>';
}

QByteArray number(double value)
{
    char text[32];
    // Fixed notation, because PDF numbers have no exponent form.
    std::snprintf(text, sizeof text, "%.4f", value);
    return text;
}

// Writes numbered objects and keeps their offsets for the cross-reference table.
class Writer {
public:
    explicit Writer(qsizetype expected) { pdf_.reserve(expected + 4096); }

    int reserve()
    {
        // Numbers start at 1, as object 0 heads the free list. The -1 stands until begin sets the
        // offset, so each reserved number must be written before finish.
        offsets_.push_back(-1);
        return int(offsets_.size());
    }
    void object(int number, const QByteArray& body)
    {
        begin(number);
        pdf_ += body;
        pdf_ += "\nendobj\n";
    }
    void stream(int number, const QByteArray& dictionary, const QByteArray& data)
    {
        begin(number);
        // Length counts the data alone, not the line break before endstream.
        pdf_ += "<< " + dictionary + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n";
        pdf_ += data;
        pdf_ += "\nendstream\nendobj\n";
    }
    QByteArray finish(int catalog, int info)
    {
        const qsizetype xref = pdf_.size();
        pdf_ += "xref\n0 " + QByteArray::number(offsets_.size() + 1) + "\n0000000000 65535 f \n";
        for (const qsizetype offset : offsets_) {
            char entry[24];
            // Each entry must be exactly 20 bytes, the space before the line break included, since
            // readers find entries by multiplying.
            std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(offset));
            pdf_ += entry;
        }
        pdf_ += "trailer\n<< /Size " + QByteArray::number(offsets_.size() + 1) + " /Root "
            + QByteArray::number(catalog) + " 0 R /Info " + QByteArray::number(info) + " 0 R >>\nstartxref\n"
            + QByteArray::number(xref) + "\n%%EOF\n";
        // Gives the buffer away: the writer is used up after this.
        return std::move(pdf_);
    }

private:
    void begin(int number)
    {
        offsets_[std::size_t(number - 1)] = pdf_.size();
        pdf_ += QByteArray::number(number) + " 0 obj\n";
    }

    // A binary comment after the header tells transfer programs the file is binary.
    QByteArray pdf_ = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<qsizetype> offsets_;
};

} // namespace

QByteArray PdfPage::document(const QString& title, const QString& creator) const
{
    // Device pixels onto the page's points, y upwards from the bottom edge, as
    // Qt's writer places them: the sheet in whole points, the printable area
    // from its corner in device pixels.
    const QRect full = layout_.fullRectPoints();
    const QPoint corner = layout_.paintRectPixels(resolution_).topLeft();
    const double pointsPerPixel = 72.0 / resolution_;
    // scale and translate act before what the matrix already holds, so a pixel is first moved by
    // the margin corner, then scaled, then flipped. At 300 dpi, with the corner at (50, 50) on a
    // sheet 842 points high, pixel (0, 0) becomes (12, 830).
    QTransform onPage(1, 0, 0, -1, 0, full.height());
    onPage.scale(pointsPerPixel, pointsPerPixel);
    onPage.translate(corner.x(), corner.y());

    qsizetype imageBytes = 0;
    for (const auto& placed : engine_->placements)
        imageBytes += placed.image->stream().size();
    Writer out(imageBytes);
    // Reserved ahead of the images, so that objects can name each other whatever order they are
    // written in.
    const int catalog = out.reserve();
    const int pages = out.reserve();
    const int page = out.reserve();
    const int contents = out.reserve();
    const int info = out.reserve();

    // One image object for each image and smoothing, however often it is placed.
    struct Written {
        const PdfImage* image;
        bool smooth;
        int object;
    };
    std::vector<Written> written;
    QByteArray drawing;
    QByteArray names;
    for (const auto& placed : engine_->placements) {
        // Smoothing counts too, because Interpolate belongs to the image object and not to its
        // placement.
        auto it = std::find_if(written.begin(), written.end(), [&](const Written& w) {
            return w.image == placed.image.get() && w.smooth == placed.smooth;
        });
        if (it == written.end()) {
            const int object = out.reserve();
            out.stream(object,
                       "/Type /XObject /Subtype /Image /Width " + QByteArray::number(placed.image->width())
                           + " /Height " + QByteArray::number(placed.image->height())
                           + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode"
                           + (placed.smooth ? " /Interpolate true" : ""),
                       placed.image->stream());
            names += "/Im" + QByteArray::number(object) + ' ' + QByteArray::number(object) + " 0 R ";
            it = written.insert(written.end(), {placed.image.get(), placed.smooth, object});
        }
        // Unit square to device pixels, then to points. QTransform's six values stand in the order
        // the cm operator takes them.
        const QTransform m = placed.onDevice * onPage;
        // q and Q restore the matrix after each image; otherwise every cm would add to the one
        // before.
        drawing += "q " + number(m.m11()) + ' ' + number(m.m12()) + ' ' + number(m.m21()) + ' ' + number(m.m22())
            + ' ' + number(m.dx()) + ' ' + number(m.dy()) + " cm /Im" + QByteArray::number(it->object) + " Do Q\n";
    }

    out.object(catalog, "<< /Type /Catalog /Pages " + QByteArray::number(pages) + " 0 R >>");
    out.object(pages, "<< /Type /Pages /Kids [" + QByteArray::number(page) + " 0 R] /Count 1 >>");
    // Written after the loop, once names lists every image the drawing uses.
    out.object(page, "<< /Type /Page /Parent " + QByteArray::number(pages) + " 0 R /MediaBox [0 0 "
                         + QByteArray::number(full.width()) + ' ' + QByteArray::number(full.height())
                         + "] /Resources << /ProcSet [/PDF /ImageC] /XObject << " + names + ">> >> /Contents "
                         + QByteArray::number(contents) + " 0 R >>");
    out.stream(contents, {}, drawing);
    // In UTC, to agree with the Z put after it.
    const QByteArray created = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    out.object(info, "<< /Title " + textString(title) + " /Creator " + textString(creator) + " /CreationDate (D:" + created + "Z) >>");
    return out.finish(catalog, info);
}
