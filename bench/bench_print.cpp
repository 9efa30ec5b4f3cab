// Run by bench/run.sh against a private CUPS queue (CUPS_SERVER set).
#include "Dib.h"
#include "TApplication.h"
#include "TBitmap.h"
#include "TPrinter.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "printing/StretchBitmapToPage.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

static void Capture(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(Form1->GetFormImage());
}
BENCHMARK(Capture)->Unit(benchmark::kMillisecond);

static void GetDibOfPage(benchmark::State& state)
{
    const std::unique_ptr<TBitmap> page = Form1->GetFormImage();
    for (auto _ : state) {
        unsigned header = 0, image = 0;
        GetDIBSizes(page->Handle(), header, image);
        std::vector<unsigned char> info(header), bits(image);
        benchmark::DoNotOptimize(GetDIB(page->Handle(), page->Palette(), info.data(), bits.data()));
    }
}
BENCHMARK(GetDibOfPage)->Unit(benchmark::kMillisecond);

static void StretchPageOntoPdfPrinter(benchmark::State& state)
{
    TPrinter& printer = *Printer();
    const std::unique_ptr<TBitmap> page = Form1->GetFormImage();
    for (auto _ : state) {
        state.PauseTiming();
        printer.BeginDoc();
        state.ResumeTiming();
        benchmark::DoNotOptimize(StretchBitmapToPage(*page, *printer.Canvas(), {0, 0}));
        state.PauseTiming();
        printer.Abort();
        state.ResumeTiming();
    }
}
BENCHMARK(StretchPageOntoPdfPrinter)->Unit(benchmark::kMillisecond);

// What a click on "Psinter" does before the message: capture to EndDoc, the
// job handed to the print service.
static void DirectPrintCaptureToEndDoc(benchmark::State& state)
{
    TPrinter& printer = *Printer();
    for (auto _ : state) {
        printer.BeginDoc();
        const std::unique_ptr<TBitmap> page = Form1->GetFormImage();
        benchmark::DoNotOptimize(StretchBitmapToPage(*page, *printer.Canvas(), {0, 0}));
        printer.EndDoc();
    }
}
BENCHMARK(DirectPrintCaptureToEndDoc)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application->Initialize();
    Application->CreateForm(Form2);
    Application->CreateForm(Form1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Application->Shutdown();
    return 0;
}
