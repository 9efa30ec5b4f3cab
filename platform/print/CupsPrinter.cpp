#include "CupsPrinter.h"

#include "BusyWait.h"
#include "CupsConnection.h"
#include "CupsJobFollower.h"
#include "Exception.h"
#include "FaultPoint.h"
#include "LoginDialog.h"
#include "PdfImage.h"
#include "PdfPage.h"
#include "PrinterMessages.h"
#include "TBitmap.h"
#include "TCanvas.h"

#include <QPageLayout>
#include <QPainter>

#include <new>

namespace {

// A service that wants a login gets it from the person, in the program's own
// window, before any printer is used.
[[maybe_unused]] const bool loginAskedInAWindow = [] {
    CupsLogin::Install(&LoginDialog::Ask);
    return true;
}();

// An untitled document is named after the program, as its desktop entry names it.
constexpr char kUntitled[] = "Report Print";

QPageLayout layoutOf(const PageSetup& page)
{
    const QPageSize size(QSizeF(page.widthMm, page.lengthMm), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    // Margins are given for the portrait sheet. Landscape turns the content a
    // quarter counter-clockwise onto it, so the sheet's bottom edge is the
    // page's left one; reverse landscape turns it the other way.
    QMarginsF margins(page.leftMm, page.topMm, page.rightMm, page.bottomMm);
    switch (page.orientation) {
    case Orientation::Portrait:
        break;
    case Orientation::Landscape:
        margins = QMarginsF(page.bottomMm, page.leftMm, page.topMm, page.rightMm);
        break;
    case Orientation::ReverseLandscape:
        margins = QMarginsF(page.topMm, page.rightMm, page.bottomMm, page.leftMm);
        break;
    case Orientation::ReversePortrait:
        margins = QMarginsF(page.rightMm, page.bottomMm, page.leftMm, page.topMm);
        break;
    }
    return QPageLayout(size, page.landscape() ? QPageLayout::Landscape : QPageLayout::Portrait, margins,
                       QPageLayout::Millimeter);
}

QRect printableArea(const PageSetup& page) { return layoutOf(page).paintRectPixels(page.dpi); }

// Runs one piece of work on the print service, keeping the windows alive while it waits.
template <class Service, class Work>
void withService(Service& service, Work&& work)
{
    BusyWait::Run(work, [&service] { service.interrupt(); });
}

} // namespace

// One document being drawn: a PDF page in memory for one destination.
struct CupsPrinter::Document {
    explicit Document(const std::string& title) : title(title) {}
    ~Document()
    {
        try {
            end();
        } catch (const std::bad_alloc&) {
        }
    }

    // A painter that ran short of memory halfway stays active, and would try
    // again, and throw, as it goes: it is let go unfinished, with the little
    // it holds.
    bool end()
    {
        if (!painter || !painter->isActive())
            return true;
        try {
            return painter->end();
        } catch (const std::bad_alloc&) {
            canvas.reset();
            [[maybe_unused]] QPainter* abandoned = painter.release();
            throw;
        }
    }

    void begin()
    {
        const PageSetup& setup = destination->page();
        page = std::make_unique<PdfPage>(layoutOf(setup), setup.dpi);
        if (faults::fails(faults::Point::PainterBegin) || !painter->begin(page.get()))
            throw Exception(messages::kDocumentNotStarted);
        canvas = std::make_unique<TCanvas>(painter.get());
    }

    std::string title;
    std::unique_ptr<CupsDestination> destination;
    std::unique_ptr<PdfPage> page;
    std::unique_ptr<QPainter> painter = std::make_unique<QPainter>();
    std::unique_ptr<TCanvas> canvas;
};

CupsPrinter::CupsPrinter() = default;

CupsPrinter::~CupsPrinter() = default;

std::vector<std::string> CupsPrinter::Printers() const
{
    CupsConnection connection;
    std::vector<std::string> names;
    withService(connection, [&] { names = CupsDestination::names(connection); });
    return names;
}

std::unique_ptr<CupsDestination> CupsPrinter::Describe(const PrinterChoice& choice) const
{
    auto destination = std::make_unique<CupsDestination>();
    withService(*destination, [&] { destination->open(choice); });
    return destination;
}

void CupsPrinter::requirePrinting(const char* operation) const
{
    if (!document_)
        throw Exception(messages::notPrinting(operation));
}

void CupsPrinter::BeginDoc()
{
    if (document_)
        throw Exception(messages::kAlreadyPrinting);
    auto document = std::make_unique<Document>(Title.empty() ? kUntitled : Title);
    document->destination = Describe(choice_);
    document->begin();
    document_ = std::move(document);
}

void CupsPrinter::EndDoc()
{
    requirePrinting("EndDoc");
    const std::unique_ptr<Document> document = std::move(document_);
    if (!document->end() || faults::fails(faults::Point::PainterEnd))
        throw Exception(messages::kDocumentNotEnded);
    const QByteArray pdf =
        document->page->document(QString::fromStdString(document->title), QString::fromUtf8(kUntitled));
    TakenJob taken;
    withService(*document->destination, [&] {
        taken = document->destination->submitPdf(pdf.constData(), std::size_t(pdf.size()), document->title);
    });
    if (follower_)
        follower_->follow(std::move(taken));
}

void CupsPrinter::FollowJobs(std::function<void(const std::string& message)> tell)
{
    follower_ = std::make_unique<CupsJobFollower>(std::move(tell));
}

void CupsPrinter::EndFollowing()
{
    if (follower_)
        follower_->stop();
}

bool CupsPrinter::Following() const { return follower_ && follower_->running(); }

void CupsPrinter::Abort()
{
    requirePrinting("Abort");
    document_.reset();
}

TCanvas* CupsPrinter::Canvas()
{
    requirePrinting("Canvas");
    return document_->canvas.get();
}

int CupsPrinter::PageWidth() const
{
    if (document_)
        return document_->page->width();
    return printableArea(Describe(choice_)->page()).width();
}

int CupsPrinter::PageHeight() const
{
    if (document_)
        return document_->page->height();
    return printableArea(Describe(choice_)->page()).height();
}

void CupsPrinter::Prepare(const TBitmap& bitmap) const
{
    // The drawing step hands a bitmap to the page bottom row first
    // (StretchDIBits): the image is made of its rows in that order.
    const QImage image = bitmap.Image();
    if (image.isNull() || image.format() != QImage::Format_RGB32)
        return;
    // Qt 6.9 names the flip flipped and deprecates mirrored.
#if QT_VERSION >= QT_VERSION_CHECK(6, 9, 0)
    PdfImage::of(image.flipped(Qt::Vertical));
#else
    PdfImage::of(image.mirrored(false, true));
#endif
}
