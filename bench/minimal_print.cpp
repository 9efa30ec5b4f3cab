// The yardstick for a direct print: the least a Qt program does to print the
// same page through CUPS. The form picture, decoded once as 832 x 1000 RGB32,
// is drawn without smoothing or lossy encoding over the printable area of a
// Letter page at 600 dpi into a PDF in memory, and sent as one job on libcups'
// default connection. Each print is timed from the start of the drawing to the
// service's answer to the document, and step by step; the queue is idle before
// each one.
//
//   minimal_print [--prints N] [--queue NAME] [--memory] [--kept]
//
// --memory logs the process's memory as the prints go (bench::MemoryLog).
// --kept is what any program could do in a few lines once it sees the page is
// the same every time: the picture's samples are compressed once, before the
// first print, and every print writes a small PDF by hand that places that
// stream over the same printable area (no Qt PDF engine, no drawing).
//
// Run against the harness's scheduler (CUPS_SERVER set), like bench_print.
#include "PrintTiming.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <cups/cups.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kDpi = 600;
constexpr char kTitle[] = "Report Print";

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "minimal_print: %s: %s\n", what, cupsLastErrorString());
    std::exit(1);
}

void send(const QByteArray& pdf, const char* queue, bench::Steps& steps)
{
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, queue, kTitle, 0, nullptr);
    if (job == 0)
        fail("cupsCreateJob");
    steps.lap("createjob");
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue, job, kTitle, CUPS_FORMAT_PDF, 1) != HTTP_STATUS_CONTINUE)
        fail("cupsStartDocument");
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.constData(), std::size_t(pdf.size())) != HTTP_STATUS_CONTINUE)
        fail("cupsWriteRequestData");
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue) > IPP_STATUS_OK_EVENTS_COMPLETE)
        fail("cupsFinishDocument");
    steps.lap("senddocument");
}

// The picture's samples as one zlib stream (what FlateDecode reads): qCompress
// puts the uncompressed length in front, in four bytes.
QByteArray compressedSamples(const QImage& page)
{
    const QImage rgb = page.convertToFormat(QImage::Format_RGB888);
    QByteArray samples;
    samples.reserve(qsizetype(rgb.width()) * rgb.height() * 3);
    for (int y = 0; y < rgb.height(); ++y)
        samples.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), qsizetype(rgb.width()) * 3);
    return qCompress(samples).mid(4);
}

// One page of Letter (612 x 792 points) with the kept stream over the
// printable area the drawing below uses: 18 points in at the sides, 36 at the
// top and bottom.
QByteArray pdfAround(const QByteArray& stream, QSize size)
{
    QByteArray pdf("%PDF-1.4\n");
    std::vector<qsizetype> offsets;
    const auto object = [&](const QByteArray& body) {
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + body + "\nendobj\n";
    };
    const QByteArray content = "q 576 0 0 720 18 36 cm /Im0 Do Q";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 5 0 R >> >>"
           " /Contents 4 0 R >>");
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
    object("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(size.width()) + " /Height "
           + QByteArray::number(size.height()) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate false"
           " /Filter /FlateDecode /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream
           + "\nendstream");
    object(QByteArray("<< /Title (") + kTitle + ") >>");
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(qsizetype(offsets.size()) + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets.size()) + 1)
        + " /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Returns the size of the document sent.
qsizetype printKept(const QByteArray& stream, QSize size, const char* queue, bench::Steps& steps)
{
    steps.start();
    const QByteArray pdf = pdfAround(stream, size);
    steps.lap("pdf");
    send(pdf, queue, steps);
    return pdf.size();
}

// Returns the size of the document sent.
qsizetype printOnce(const QImage& page, const char* queue, bench::Steps& steps)
{
    steps.start();
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(QString::fromLatin1(kTitle));
    writer.setResolution(kDpi);
    // The margins the Generic PDF queue reports for Letter: a quarter inch at
    // the sides, half an inch at top and bottom.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                     QMarginsF(6.35, 12.7, 6.35, 12.7), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer))
        fail("QPainter::begin");
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setRenderHint(QPainter::LosslessImageRendering, true);
    painter.drawImage(QRectF(0, 0, writer.width(), writer.height()), page, QRectF(page.rect()));
    steps.lap("draw");
    if (!painter.end() || pdf.isEmpty())
        fail("QPainter::end");
    steps.lap("pdfend");
    send(pdf, queue, steps);
    return pdf.size();
}

} // namespace

int main(int argc, char** argv)
{
    int prints = 20;
    std::string queue;
    bool logMemory = false;
    bool kept = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--prints") == 0 && i + 1 < argc)
            prints = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--queue") == 0 && i + 1 < argc)
            queue = argv[++i];
        else if (std::strcmp(argv[i], "--memory") == 0)
            logMemory = true;
        else if (std::strcmp(argv[i], "--kept") == 0)
            kept = true;
        else {
            std::fprintf(stderr, "usage: minimal_print [--prints N] [--queue NAME] [--memory] [--kept]\n");
            return 2;
        }
    }
    if (prints < 1)
        prints = 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    const QImage page = QImage(QStringLiteral(":/template.gif")).convertToFormat(QImage::Format_RGB32);
    if (page.size() != QSize(832, 1000)) {
        std::fprintf(stderr, "minimal_print: the form picture did not decode\n");
        return 1;
    }
    if (queue.empty()) {
        const char* fallback = cupsGetDefault();
        if (!fallback)
            fail("cupsGetDefault");
        queue = fallback;
    }

    // Like the program's page, made ready before any print.
    const QByteArray stream = kept ? compressedSamples(page) : QByteArray();

    // The first print pays for the PDF engine's and libcups' set-up: reported apart.
    bench::Steps steps(std::size_t(prints) + 1);
    bench::MemoryLog memory(logMemory);
    const auto print = [&] {
        return kept ? printKept(stream, page.size(), queue.c_str(), steps) : printOnce(page, queue.c_str(), steps);
    };
    bench::waitUntilQueueIdle();
    bench::Clock::time_point start = bench::Clock::now();
    const qsizetype bytes = print();
    const double first = bench::millisecondsSince(start);
    steps.clear();
    memory.printed();

    std::vector<double> times;
    times.reserve(std::size_t(prints));
    for (int i = 0; i < prints; ++i) {
        bench::waitUntilQueueIdle();
        start = bench::Clock::now();
        print();
        times.push_back(bench::millisecondsSince(start));
        memory.printed();
    }
    bench::waitUntilQueueIdle();

    const bench::Summary s = bench::summarise(times);
    std::printf("minimal_print: %d prints after the first: mean %.2f ms, median %.2f ms, min %.2f ms, max %.2f ms;"
                " first %.2f ms; document %lld bytes\n",
                prints, s.mean, s.median, s.min, s.max, first, static_cast<long long>(bytes));
    std::printf("minimal_print steps, medians:");
    for (const auto& [name, median] : steps.medians())
        std::printf(" %s %.2f ms", name.c_str(), median);
    std::printf("\n");
    return 0;
}
