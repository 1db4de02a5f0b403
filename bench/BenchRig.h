#pragma once
// The controller the tick benchmarks drive, bare or in a whole run: the simulated KR7052
// in-process, both loops regulating (tank temperature 95 °C, dephlegmator 79 °C, Bresenham
// timing), optionally the level-2 data log, monitoring switched on.
#include <functional>
#include <memory>
#include <string>

#include "controller/Controller.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "run/ColumnRun.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"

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

struct BenchRigOptions {
    int iBaud = 0;  // 0: no line pacing, the column on a virtual clock
    bool bLog = false;
    std::string LogPath = "/dev/null";
    bool bBrezenhem = true;
    // Called after the form is set and before the log is opened and monitoring starts.
    std::function<void(Controller&)> BeforeStart = nullptr;
};

constexpr int kBenchRequestsPerTick = 5;  // three reads, the heater and the valve commands

// The box simulated in-process, paced or not.
struct BenchBox {
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;

    BenchBox(ProfileStore& profile, int baud) {
        SimConfig cfg;
        cfg.start = SimStart::Reflux;
        cfg.iBaud = baud;
        // Paced: the column runs on the line clock; unpaced: a tick's share per request.
        if (baud == 0) cfg.dStepS = kMonitorPeriodMs / 1000.0 / kBenchRequestsPerTick;
        std::string error;
        port = std::make_unique<RS232>(profile, SimSerialDriver::Create(cfg, error, baud == 0));
        port->bSaveDisabled = true;
        hrd = std::make_unique<Kr52hrd>(port.get());
    }
};

// Both loops regulating, the log as asked, then monitoring switched on.
inline void StartBenchRun(Controller& c, const BenchRigOptions& o) {
    MainForm& f = c.Form;
    f.Sel[IDC_BAK_MODE] = 3;
    f.Text[IDC_BAK_PARAM] = "95";
    f.Sel[IDC_SLIV_MODE] = 2;
    f.Text[IDC_SLIV_PARAM] = "79";
    f.Text[IDC_SLIV_TDEFMAX] = "85";
    f.Check[IDC_BREZENHEM] = o.bBrezenhem ? 1 : 0;
    c.SetLoop(Loop::Heater, true);
    c.SetLoop(Loop::DrawOff, true);
    if (o.BeforeStart) o.BeforeStart(c);
    if (o.bLog) c.OpenLog(2, false);
    c.SetMonitoring(true);
}

// The bare controller: no listener.
struct TickRig {
    MemoryProfileStore profile;
    BenchBox box;
    BenchView view;
    std::unique_ptr<Controller> c;

    explicit TickRig(const BenchRigOptions& o = {}) : box(profile, o.iBaud) {
        view.logPath = o.LogPath;
        c = std::make_unique<Controller>(profile, box.hrd.get(), &view);
        StartBenchRun(*c, o);
    }
};

// A whole run as a program assembles it (run/ColumnRun): the controller with the run's own
// listeners as `run` asks for them.
struct RunRig {
    MemoryProfileStore profile;
    BenchBox box;
    BenchView view;
    std::unique_ptr<ColumnRun> run;
    Controller* c = nullptr;

    RunRig(const ColumnRunOptions& runOptions, const BenchRigOptions& o = {})
        : box(profile, o.iBaud) {
        view.logPath = o.LogPath;
        run = std::make_unique<ColumnRun>(profile, box.hrd.get(), &view, runOptions);
        c = &run->Ctl();
        StartBenchRun(*c, o);
    }
};
