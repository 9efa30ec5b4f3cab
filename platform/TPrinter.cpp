/*
 * Renders a print document as a PDF in memory and hands it to CUPS in one piece. BeginDoc looks up
 * the destination and opens a Document, drawing goes through its canvas, and EndDoc finishes and
 * submits the PDF while Abort drops it. Whether a Document exists is the whole printing state, and
 * calls made in the wrong state raise.
 */
#include "TPrinter.h"

#include "CupsDestination.h"
#include "Exception.h"
#include "FaultPoint.h"
#include "TCanvas.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

namespace {

QPageLayout layoutOf(const PageSetup& page)
{
    const QPageSize size(QSizeF(page.widthMm, page.lengthMm), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    // Margins are given for the portrait sheet; turned a quarter to the left, its
    // top edge becomes the landscape page's left edge.
    const QMarginsF margins = page.landscape
        ? QMarginsF(page.topMm, page.rightMm, page.bottomMm, page.leftMm)
        : QMarginsF(page.leftMm, page.topMm, page.rightMm, page.bottomMm);
    // The size stays that of the portrait sheet; the orientation swaps its sides. A 210 x 297 mm
    // sheet with margins left 5, top 10, right 6, bottom 12 becomes a landscape page 297 mm wide
    // with left 10, top 6, right 12, bottom 5, leaving 275 x 199 mm to print on.
    return QPageLayout(size, page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait, margins,
                       QPageLayout::Millimeter);
}

QRect printableArea(const PageSetup& page) { return layoutOf(page).paintRectPixels(page.dpi); }

} // namespace

// One document being drawn: a PDF rendered into memory for one destination.
struct TPrinter::Document {
    explicit Document(const Destination& target) : destination(target.name), buffer(&pdf), writer(&buffer)
    {
        // The PDF engine writes to the device without opening it.
        buffer.open(QIODevice::WriteOnly);
        // Resolution and layout are set before the painter begins, so that they hold for the first
        // page.
        writer.setResolution(target.page.dpi);
        writer.setPageLayout(layoutOf(target.page));
        faults::point("QPainter::begin");
        if (!painter.begin(&writer))
            throw Exception("인쇄 문서를 시작할 수 없습니다.");
        canvas = std::make_unique<TCanvas>(&painter);
    }
    ~Document()
    {
        // A document dropped before EndDoc still has an active painter; it is ended while the
        // writer and buffer exist.
        if (painter.isActive())
            painter.end();
    }

    std::string destination;
    // Declaration order matters from here on: the buffer fills pdf, the writer uses the buffer,
    // and the painter draws on the writer, so each is destroyed before what it depends on.
    QByteArray pdf;
    QBuffer buffer;
    QPdfWriter writer;
    QPainter painter;
    std::unique_ptr<TCanvas> canvas;
};

TPrinter::TPrinter() = default;

TPrinter::~TPrinter() = default;

std::vector<std::string> TPrinter::Printers() const { return cups::destinationNames(); }

void TPrinter::SetPrinter(const std::string& name, int copies)
{
    printerName_ = name;
    // A count of zero or less becomes one copy.
    copies_ = copies > 0 ? copies : 1;
}

void TPrinter::requirePrinting(const char* operation) const
{
    if (!document_)
        throw Exception(std::string("인쇄 중이 아닙니다 (") + operation + ").");
}

void TPrinter::BeginDoc()
{
    if (document_)
        throw Exception("이미 인쇄 중입니다.");
    // If the lookup or the start of the document raises, document_ stays empty and BeginDoc can be
    // called again.
    document_ = std::make_unique<Document>(cups::openDestination(printerName_));
}

void TPrinter::EndDoc()
{
    requirePrinting("EndDoc");
    // Taken out of the member first, so the printer is no longer printing even if a step below
    // raises.
    const std::unique_ptr<Document> document = std::move(document_);
    faults::point("QPainter::end");
    // Ending the painter writes the rest of the PDF, so pdf is complete only afterwards.
    if (!document->painter.end() || document->pdf.isEmpty())
        throw Exception("인쇄 문서를 마칠 수 없습니다.");
    cups::submitPdf(document->destination, document->pdf.constData(), std::size_t(document->pdf.size()), copies_);
}

void TPrinter::Abort()
{
    requirePrinting("Abort");
    document_.reset();
}

TCanvas* TPrinter::Canvas()
{
    requirePrinting("Canvas");
    return document_->canvas.get();
}

int TPrinter::PageWidth() const
{
    // An open document answers from its own writer; otherwise each call asks the print service,
    // and can raise.
    if (document_)
        return document_->writer.width();
    return printableArea(cups::openDestination(printerName_).page).width();
}

int TPrinter::PageHeight() const
{
    if (document_)
        return document_->writer.height();
    return printableArea(cups::openDestination(printerName_).page).height();
}

TPrinter* Printer()
{
    static TPrinter printer;
    return &printer;
}
