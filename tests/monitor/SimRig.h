#pragma once
// RunMonitor in-process: the real protocol and port objects over the simulated column on a
// virtual clock, settled at full reflux, a profile in memory, stdout and stderr captured.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"
#include "tools/MonitorCommand.h"

namespace monitor_test {

struct SimRig {
    MemoryProfileStore profile;
    SimSerialDriver* sim = nullptr;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;
    std::ostringstream out, err;

    explicit SimRig(const std::string& faults = "",
                    std::optional<double> startHeaterPct = std::nullopt) {
        SimConfig c;
        c.iBaud = 0;
        c.start = SimStart::Reflux;
        c.faults = faults;
        if (startHeaterPct) c.dStartHeaterPct = *startHeaterPct;
        std::string error;
        auto d = SimSerialDriver::Create(c, error, /*virtualClock=*/true);
        EXPECT_TRUE(d) << error;
        sim = d.get();
        port = std::make_unique<RS232>(profile, std::move(d));
        port->bSaveDisabled = true;
        hrd = std::make_unique<Kr52hrd>(port.get());
    }
    int Run(const MonitorOptions& o) {
        return RunMonitor(o, *hrd, profile, out, err, [this](int ms) { sim->AdvanceMs(ms); });
    }
    const PowerData& Power() { return sim->Device().Responder().power; }
};

}  // namespace monitor_test
