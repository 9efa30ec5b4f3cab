#pragma once

#include <QPageLayout>
#include <QPaintDevice>

#include <memory>

class QByteArray;
class QString;

// One page of a PDF document the program writes itself: a paint device whose
// painter places images, and nothing else. Each image goes into the document
// once, at its own size, compressed losslessly (PdfImage), and the page scales
// it: nothing is resampled or smoothed unless the painter asks for smoothing.
// Device pixels are those of the layout's printable area at the resolution,
// with the area's top left corner as origin, as on Qt's own PDF writer.
class PdfPage : public QPaintDevice {
public:
    PdfPage(const QPageLayout& layout, int resolution);
    ~PdfPage() override;
    PdfPage(const PdfPage&) = delete;
    PdfPage& operator=(const PdfPage&) = delete;

    QPaintEngine* paintEngine() const override;

    // The whole document: this page with what was placed on it so far, and
    // the title and creator in its information.
    QByteArray document(const QString& title, const QString& creator) const;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;

    QPageLayout layout_;
    int resolution_;
    std::unique_ptr<Engine> engine_;
};
