#pragma once
// The real protocol and port objects over the simulated column on a virtual clock, answering at
// once (no line pacing), with a profile in memory that the port does not save into.
#include <memory>
#include <string>

#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"

struct SimBoxLine {
    MemoryProfileStore profile;
    SimSerialDriver* sim = nullptr;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;
    std::string Error;  // why the simulated line could not be made (sim is null then)

    static SimConfig Config(SimStart start) {
        SimConfig c;
        c.iBaud = 0;
        c.start = start;
        return c;
    }
    explicit SimBoxLine(const SimConfig& c) {
        auto d = SimSerialDriver::Create(c, Error, /*virtualClock=*/true);
        sim = d.get();
        port = std::make_unique<RS232>(profile, std::move(d));
        port->bSaveDisabled = true;
        hrd = std::make_unique<Kr52hrd>(port.get());
    }
};
