// The yardstick for a direct print: the least a Qt program does to print the
// same page through CUPS. The form picture, decoded once as 832 x 1000 RGB32,
// is drawn without smoothing or lossy encoding over the printable area of a
// Letter page at 600 dpi into a PDF in memory, and sent as one job on libcups'
// default connection. Each print is timed from the start of the drawing to the
// service's answer to the document, and step by step; the queue is idle before
// each one.
//
//   minimal_print [--prints N] [--queue NAME] [--memory]
//
// --memory logs the process's memory as the prints go (bench::MemoryLog).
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
    return pdf.size();
}

} // namespace

int main(int argc, char** argv)
{
    int prints = 20;
    std::string queue;
    bool logMemory = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--prints") == 0 && i + 1 < argc)
            prints = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--queue") == 0 && i + 1 < argc)
            queue = argv[++i];
        else if (std::strcmp(argv[i], "--memory") == 0)
            logMemory = true;
        else {
            std::fprintf(stderr, "usage: minimal_print [--prints N] [--queue NAME] [--memory]\n");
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

    // The first print pays for the PDF engine's and libcups' set-up: reported apart.
    bench::Steps steps(std::size_t(prints) + 1);
    bench::MemoryLog memory(logMemory);
    bench::waitUntilQueueIdle();
    bench::Clock::time_point start = bench::Clock::now();
    const qsizetype bytes = printOnce(page, queue.c_str(), steps);
    const double first = bench::millisecondsSince(start);
    steps.clear();
    memory.printed();

    std::vector<double> times;
    times.reserve(std::size_t(prints));
    for (int i = 0; i < prints; ++i) {
        bench::waitUntilQueueIdle();
        start = bench::Clock::now();
        printOnce(page, queue.c_str(), steps);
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
