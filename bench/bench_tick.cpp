// One whole monitoring tick in-process against the simulated KR7052, both loops regulating:
// three reads, the heater and valve commands, the transfers, optionally the level-2 log.
//   BM_TickCpu      no line pacing, virtual clock: the core's CPU per tick (target <= 50 us)
//   BM_TickPaced    9600 bit/s line pacing: a tick against its wire time of 46 bytes, 57.5 ms
//                   (target <= 1.05 x); the counter wire_ratio gives the ratio
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "controller/Controller.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"

namespace {

class BenchView : public View {
public:
    std::string logPath = "/dev/null";
    void MessageBox(const std::string&) override {}
    void ValidationPrompt(const std::string&, int) override {}
    void ShowPidWindow(bool) override {}
    bool AskSaveFile(const SaveFileRequest&, std::string& path) override {
        path = logPath;
        return true;
    }
    void DataLogWriteFailed(const std::string&) override {}
};

constexpr int kRequestsPerTick = 5;  // three reads, heater and valve commands
constexpr double kWireMs = 46 * 12 * 1000.0 / 9600;

struct TickRig {
    MemoryProfileStore profile;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;
    BenchView view;
    std::unique_ptr<Controller> c;

    TickRig(int baud, bool log) {
        SimConfig cfg;
        cfg.start = SimStart::Reflux;
        cfg.iBaud = baud;
        // Paced: the column runs on the line clock; unpaced: a tick's share per request.
        if (baud == 0) cfg.dStepS = kMonitorPeriodMs / 1000.0 / kRequestsPerTick;
        std::string error;
        auto drv = SimSerialDriver::Create(cfg, error, baud == 0);
        port = std::make_unique<RS232>(profile, std::move(drv));
        port->bSaveDisabled = true;
        hrd = std::make_unique<Kr52hrd>(port.get());
        c = std::make_unique<Controller>(profile, hrd.get(), &view);

        MainForm& f = c->Form;
        f.Sel[IDC_BAK_MODE] = 3;
        f.Text[IDC_BAK_PARAM] = "95";
        f.Check[IDC_BAK_ENABLE] = 1;
        f.Sel[IDC_SLIV_MODE] = 2;
        f.Text[IDC_SLIV_PARAM] = "79";
        f.Text[IDC_SLIV_TDEFMAX] = "85";
        f.Check[IDC_SLIV_ENABLE] = 1;
        f.Check[IDC_BREZENHEM] = 1;
        if (log) {
            f.Sel[IDC_OUT_TYPE] = 2;
            f.Check[IDC_FILE_WRITE] = 1;
            c->OnDataFileSwitch();
        }
        f.Check[IDC_MONITOR] = 1;
        c->OnMonitorSwitch();
    }
};

void BM_TickCpu(benchmark::State& state) {
    TickRig rig(0, state.range(0) != 0);
    for (auto _ : state) {
        rig.c->MonitorTick(kMonitorTimerId);
        if (rig.c->iLinkRetries != 3) {
            state.SkipWithError("the link failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());  // ticks per second
}
BENCHMARK(BM_TickCpu)->Arg(0)->Arg(1)->ArgName("log");

void BM_TickPaced(benchmark::State& state) {
    TickRig rig(9600, false);
    for (auto _ : state) {
        rig.c->MonitorTick(kMonitorTimerId);
        if (rig.c->iLinkRetries != 3) {
            state.SkipWithError("the link failed");
            break;
        }
    }
    state.counters["wire_ratio"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWireMs / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TickPaced)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
