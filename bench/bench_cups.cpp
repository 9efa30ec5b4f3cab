// What looking a destination up costs in libcups alone, on a connection of
// one's own, with and without a bound on its waits: connect, cupsGetNamedDest
// of the default destination, cupsCopyDestInfo, close. BeginDoc does the same
// on a connection bounded by httpSetTimeout. Run by bench/run.sh against the
// private CUPS queue (CUPS_SERVER set).
#include <cups/cups.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

enum class Bound { None, TimeoutOnly, TimeoutWithCallback };

int keepWaiting(http_t*, void*) { return 0; }

void lookUp(Bound bound)
{
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 10000, nullptr);
    if (!http)
        std::abort();
    if (bound == Bound::TimeoutOnly)
        httpSetTimeout(http, 10, nullptr, nullptr);
    else if (bound == Bound::TimeoutWithCallback)
        httpSetTimeout(http, 10, keepWaiting, nullptr);
    cups_dest_t* dest = cupsGetNamedDest(http, nullptr, nullptr);
    cups_dinfo_t* info = dest ? cupsCopyDestInfo(http, dest) : nullptr;
    if (!info)
        std::abort();
    cupsFreeDestInfo(info);
    cupsFreeDests(1, dest);
    httpClose(http);
}

void DestinationLookup(benchmark::State& state)
{
    const auto bound = static_cast<Bound>(state.range(0));
    for (auto _ : state)
        lookUp(bound);
}

} // namespace

BENCHMARK(DestinationLookup)
    ->ArgName("bound")
    ->Arg(int(Bound::None))
    ->Arg(int(Bound::TimeoutOnly))
    ->Arg(int(Bound::TimeoutWithCallback))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
