// Fuzzes the data-log reader: any bytes give runs whose records match their header's width and
// whose ticks increase, and the chart history built from each run holds every record; read in
// pieces, without the records kept, the same bytes give the same runs and counts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "trend/LogReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    LogFile log;
    ParseLog(std::string_view(reinterpret_cast<const char*>(data), size), log);
    int skipped = 0;
    for (const LogRun& run : log.Runs) {
        if (run.Values.size() != run.Records() * run.Width()) std::abort();
        for (std::size_t i = 1; i < run.Ticks.size(); ++i)
            if (run.Ticks[i] <= run.Ticks[i - 1]) std::abort();
        if (run.MissingTicks() < 0) std::abort();
        History h;
        run.ToHistory(h);
        if (run.Width() >= 4 && h.Size() != run.Records()) std::abort();
        std::vector<std::vector<TrendPoint>> out;
        h.Query(kTBak, h.FirstTime(), h.LastTime(), 100, out);
        TrendParams p;
        run.SummaryParams(p);
        run.Approximate();
        skipped += run.iSkipped;
    }
    if (skipped > log.iSkipped) std::abort();
    LogFile pieces;
    std::size_t told = 0;
    LogReadOptions options;
    options.bKeepRecords = false;
    options.OnRecord = [&](std::size_t, const LogRun&, int, const double*) { ++told; };
    LogParser parser(pieces, options);
    const std::size_t step = size > 0 ? data[0] % 13 + 1 : 1;
    for (std::size_t at = 0; at < size; at += step)
        parser.Feed(
            std::string_view(reinterpret_cast<const char*>(data) + at, std::min(step, size - at)));
    parser.Finish();
    if (pieces.Runs.size() != log.Runs.size() || pieces.iSkipped != log.iSkipped) std::abort();
    std::size_t records = 0;
    for (std::size_t i = 0; i < log.Runs.size(); ++i) {
        const LogRun& a = log.Runs[i];
        const LogRun& b = pieces.Runs[i];
        if (a.Records() != b.Records() || a.iSkipped != b.iSkipped || a.Min != b.Min ||
            a.Max != b.Max || a.Columns != b.Columns || a.Summary != b.Summary || !b.Values.empty())
            std::abort();
        records += a.Records();
    }
    if (told != records) std::abort();
    return 0;
}
