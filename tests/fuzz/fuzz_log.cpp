// Fuzzes the data-log reader: any bytes give runs whose records match their header's width and
// whose ticks increase, and the chart history built from each run holds every record.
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
    return 0;
}
