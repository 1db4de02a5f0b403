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

// The scripted box on its line, and the requests it saw.
struct FakeBoxLine {
    MemoryProfileStore profile;
    FakeKr7052 box;
    FakeSerialDriver* fake = nullptr;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;
    RecordingView view;

    FakeBoxLine() {
        auto drv = std::make_unique<FakeSerialDriver>();
        fake = drv.get();
        fake->SetResponder(box.AsResponder());
        port = std::make_unique<RS232>(profile, std::move(drv));
        port->bSaveDisabled = true;
        hrd = std::make_unique<Kr52hrd>(port.get());
    }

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
    // The value of the last single-channel write to `channel` since `mark` (-1: none).
    int LastChanWrite(std::size_t mark, int channel) const {
        int v = -1;
        for (auto [ch, val] : ChanWrites(mark))
            if (ch == channel) v = val;
        return v;
    }
};

struct ControllerRig : FakeBoxLine {
    std::unique_ptr<Controller> c;

    ControllerRig() {
        c = std::make_unique<Controller>(profile, hrd.get(), &view);
        c->Now = [] { return std::time_t(1766362281); };
    }

    void Start() { c->SetMonitoring(true); }
    void Stop() { c->SetMonitoring(false); }
    void Tick() { c->MonitorTick(kMonitorTimerId); }
};
