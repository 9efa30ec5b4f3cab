// Run by bench/run.sh against a private CUPS queue (CUPS_SERVER set).
#include "Dib.h"
#include "PrintTiming.h"
#include "TApplication.h"
#include "TBitmap.h"
#include "TPrinter.h"
#include "Unit1.h"
#include "Unit2.h"
#include "StretchBitmapToPage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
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

// What a click on "Psinter" does before its message: BeginDoc, the capture,
// the drawing and EndDoc, up to the service's answer to the document. Each
// print is timed on its own, with the queue idle before it, as bench/minimal_print
// times its prints; the first print of the process is reported apart.
// With --memory, the process's memory as the prints go (bench::MemoryLog).
static bool logMemory = false;
static void DirectPrintCaptureToEndDoc(benchmark::State& state)
{
    TPrinter& printer = *Printer();
    // The first print and the timed ones.
    const auto prints = std::size_t(state.max_iterations) + 1;
    bench::Steps steps(prints);
    bench::MemoryLog memory(logMemory);
    const auto printOnce = [&printer, &steps] {
        steps.start();
        printer.BeginDoc();
        steps.lap("begindoc");
        const std::unique_ptr<TBitmap> page = Form1->GetFormImage();
        steps.lap("capture");
        benchmark::DoNotOptimize(StretchBitmapToPage(*page, *printer.Canvas(), {0, 0}));
        steps.lap("draw");
        printer.EndDoc();
        steps.lap("enddoc");
    };
    std::vector<double> times;
    times.reserve(prints);
    double first = 0;
    try {
        bench::waitUntilQueueIdle();
        const bench::Clock::time_point coldStart = bench::Clock::now();
        printOnce();
        first = bench::millisecondsSince(coldStart);
        memory.printed();
        for (const auto& [name, median] : steps.medians())
            state.counters["first_" + name + "_ms"] = median;
        steps.clear();
        for (auto _ : state) {
            state.PauseTiming();
            bench::waitUntilQueueIdle();
            state.ResumeTiming();
            const bench::Clock::time_point start = bench::Clock::now();
            printOnce();
            const double elapsed = bench::millisecondsSince(start);
            state.SetIterationTime(elapsed / 1000);
            times.push_back(elapsed);
            state.PauseTiming();
            memory.printed();
            state.ResumeTiming();
        }
    } catch (const std::exception& error) {
        // A print that failed measures nothing; the message says why.
        if (printer.Printing())
            printer.Abort();
        state.SkipWithError(error.what());
        return;
    }
    bench::waitUntilQueueIdle();
    const bench::Summary s = bench::summarise(times);
    state.counters["mean_ms"] = s.mean;
    state.counters["median_ms"] = s.median;
    state.counters["min_ms"] = s.min;
    state.counters["max_ms"] = s.max;
    state.counters["first_ms"] = first;
    // Numbered, so that reports list them in the order of a print.
    int index = 0;
    for (const auto& [name, median] : steps.medians())
        state.counters["s" + std::to_string(++index) + "_" + name + "_ms"] = median;
}

// The forms finish loading and make ready what they make ready once the
// control window has painted; the program as of an older commit (bench/run.sh
// print REV) may do either or neither.
template <class Report, class Control>
static void asOncePainted(Report& report, Control& control)
{
    if constexpr (requires { report.FinishLoading(); })
        report.FinishLoading();
    if constexpr (requires { control.Painted(); })
        control.Painted();
}

// --prints=N and --memory, taken out before Google Benchmark reads its flags:
// how many prints DirectPrintCaptureToEndDoc times (20 unless told), and
// whether it logs the memory.
static int takePrints(int& argc, char** argv)
{
    int prints = 20;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--prints=", 9) == 0)
            prints = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strcmp(argv[i], "--memory") == 0)
            logMemory = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    return prints;
}

int main(int argc, char** argv)
{
    const int prints = takePrints(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Wall time of the print itself: the service calls run on another thread,
    // so the main thread's processor time tells little.
    benchmark::RegisterBenchmark("DirectPrintCaptureToEndDoc", DirectPrintCaptureToEndDoc)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(prints)
        ->UseManualTime();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application->Initialize();
    Application->CreateForm(Form2);
    Application->CreateForm(Form1);
    // What the program does once its control window has painted, before any
    // click can reach it (TApplication::Run).
    asOncePainted(*Form1, *Form2);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Application->Shutdown();
    return 0;
}
