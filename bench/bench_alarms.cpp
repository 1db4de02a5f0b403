// The alarm lifecycle's share of a tick: its work on one record, and a whole tick in-process with
// the lifecycle attached (the budget of a tick with every listener: 20 us CPU).
//   BM_AlarmRecord       one tick record, the dephlegmator hovering at its limit
//   BM_TickWithAlarms    the level-2 log tick of bench_tick, with and without the lifecycle
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "alarms/AlarmJournal.h"
#include "alarms/AlarmLifecycle.h"
#include "controller/Controller.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"

namespace {

void BM_AlarmRecord(benchmark::State& state) {
    AlarmLifecycle life([] {});
    TickRecord r;
    r.kind = TickRecord::Kind::Tick;
    r.bMonitoring = true;
    r.dBakTMax = 98;
    r.dSlivTDefMax = 78.6;
    r.dSlivTColMax = 95;
    r.TBak = 90;
    r.TCol = 80;
    int i = 0;
    for (auto _ : state) {
        r.iTickNum = ++i;
        r.TDef = (i & 1) ? 78.65 : 78.5;
        life.OnTickRecord(r);
        benchmark::DoNotOptimize(life.AnyUnacknowledged());
    }
}
BENCHMARK(BM_AlarmRecord);

class BenchView : public View {
public:
    void MessageBox(const std::string&) override {}
    void ValidationPrompt(const std::string&, int) override {}
    void ShowPidWindow(bool) override {}
    bool AskSaveFile(const SaveFileRequest&, std::string& path) override {
        path = "/dev/null";
        return true;
    }
    void DataLogWriteFailed(const std::string&) override {}
};

void BM_TickWithAlarms(benchmark::State& state) {
    MemoryProfileStore profile;
    SimConfig cfg;
    cfg.start = SimStart::Reflux;
    cfg.iBaud = 0;
    cfg.dStepS = kMonitorPeriodMs / 1000.0 / 5;
    std::string error;
    RS232 port(profile, SimSerialDriver::Create(cfg, error, true));
    port.bSaveDisabled = true;
    Kr52hrd hrd(&port);
    BenchView view;
    Controller c(profile, &hrd, &view);
    AlarmLifecycle life([&c] { c.RequestBeep(); });
    AlarmJournal journal("/dev/null", {});
    life.AddListener(&journal);
    if (state.range(0)) c.AddTickListener(&life);
    MainForm& f = c.Form;
    f.Sel[IDC_BAK_MODE] = 3;
    f.Text[IDC_BAK_PARAM] = "95";
    f.Check[IDC_BAK_ENABLE] = 1;
    f.Sel[IDC_SLIV_MODE] = 2;
    f.Text[IDC_SLIV_PARAM] = "79";
    f.Text[IDC_SLIV_TDEFMAX] = "85";
    f.Check[IDC_SLIV_ENABLE] = 1;
    f.Check[IDC_BREZENHEM] = 1;
    f.Sel[IDC_OUT_TYPE] = 2;
    f.Check[IDC_FILE_WRITE] = 1;
    c.OnDataFileSwitch();
    f.Check[IDC_MONITOR] = 1;
    c.OnMonitorSwitch();
    for (auto _ : state) {
        c.MonitorTick(kMonitorTimerId);
        if (c.iLinkRetries != 3) {
            state.SkipWithError("the link failed");
            break;
        }
    }
    c.RemoveTickListener(&life);
}
BENCHMARK(BM_TickWithAlarms)->Arg(0)->Arg(1)->ArgName("alarms");

}  // namespace
