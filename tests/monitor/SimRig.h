#pragma once
// RunMonitor in-process: the real protocol and port objects over the simulated column on a
// virtual clock, settled at full reflux, a profile in memory, stdout and stderr captured.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/SimBoxLine.h"
#include "tools/MonitorCommand.h"

namespace monitor_test {

struct SimRig : SimBoxLine {
    std::ostringstream out, err;

    explicit SimRig(const std::string& faults = "",
                    std::optional<double> startHeaterPct = std::nullopt)
        : SimBoxLine(Config(faults, startHeaterPct)) {
        EXPECT_TRUE(sim) << Error;
    }
    static SimConfig Config(const std::string& faults, std::optional<double> startHeaterPct) {
        SimConfig c = SimBoxLine::Config(SimStart::Reflux);
        c.faults = faults;
        if (startHeaterPct) c.dStartHeaterPct = *startHeaterPct;
        return c;
    }
    int Run(const MonitorOptions& o) {
        return RunMonitor(o, *hrd, profile, out, err, [this](int ms) { sim->AdvanceMs(ms); });
    }
    const PowerData& Power() { return sim->Device().Responder().power; }
};

}  // namespace monitor_test
