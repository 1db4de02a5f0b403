#pragma once
// A controller wired to the scripted KR7052 through the real port and protocol objects.
#include <memory>
#include <utility>
#include <vector>

#include "controller/Controller.h"
#include "device/FrameCodec.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "settings/ProfileStore.h"
#include "tests/controller/RecordingView.h"
#include "tests/support/FakeKr7052.h"
#include "tests/support/FakeSerialDriver.h"

struct ControllerRig {
    MemoryProfileStore profile;
    FakeKr7052 box;
    FakeSerialDriver* fake = nullptr;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;
    RecordingView view;
    std::unique_ptr<Controller> c;

    ControllerRig() {
        auto drv = std::make_unique<FakeSerialDriver>();
        fake = drv.get();
        fake->SetResponder(box.AsResponder());
        port = std::make_unique<RS232>(profile, std::move(drv));
        port->bSaveDisabled = true;
        hrd = std::make_unique<Kr52hrd>(port.get());
        c = std::make_unique<Controller>(profile, hrd.get(), &view);
        c->Now = [] { return std::time_t(1766362281); };
    }

    void Start() {
        c->Form.Check[IDC_MONITOR] = 1;
        c->OnMonitorSwitch();
    }
    void Stop() {
        c->Form.Check[IDC_MONITOR] = 0;
        c->OnMonitorSwitch();
    }
    void Tick() { c->MonitorTick(kMonitorTimerId); }

    // Requests the box has seen so far; a mark to take the ones after it.
    std::size_t Mark() const { return box.Requests.size(); }
    // The (channel, value) pairs of the single-channel writes since `mark`.
    std::vector<std::pair<int, int>> ChanWrites(std::size_t mark = 0) const {
        std::vector<std::pair<int, int>> out;
        for (std::size_t i = mark; i < box.Requests.size(); ++i) {
            const auto& r = box.Requests[i];
            if (r.size() == 4 && FrameCodec::HeaderCommand(r[0]) == FrameCodec::kWritePowerChan)
                out.emplace_back(r[1], r[2]);
        }
        return out;
    }
};
