#pragma once
// A run program on the simulated column in-process, on the virtual clock: a cold 30 L charge at
// 40 %, each stage's draw into its own receiver of the model, the alarm lifecycle attached and
// the switch-off on the same clock. For the program report and the program benchmark.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "alarms/AlarmLifecycle.h"
#include "controller/Controller.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "program/ProgramRunner.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"

struct ProgramRunView : View {
    void MessageBox(const std::string& text) override {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    void ValidationPrompt(const std::string&, int) override {}
    void ShowPidWindow(bool) override {}
    bool AskSaveFile(const SaveFileRequest&, std::string&) override { return false; }
    void DataLogWriteFailed(const std::string&) override {}
};

struct ProgramRunOptions {
    unsigned iSeed = 1;
    // Pressure noise doubled, a -10 % mains step half an hour into the body and an air pressure
    // drift of 15 hPa over eight hours.
    bool bDisturbed = false;
    // The profile's default cuts; else these (the README's for a run that strips the tank).
    bool bDefaultCuts = false;
    double dTankMaxC = 100.0, dColumnMaxC = 99.8, dTopMaxC = 99.8;
    double dMaxS = 24 * 3600;
    double dFloodKW = 0;  // > 0: the vapour power at which this column floods
};

class ProgramSimRun {
public:
    ProgramSimRun(const RunProgram& program, const ProgramRunOptions& o) : prog_(program), o_(o) {
        SimConfig cfg;
        cfg.start = SimStart::Cold;
        cfg.iBaud = 0;
        cfg.iSeed = o.iSeed;
        if (o.dFloodKW > 0) cfg.column.dFloodKW = o.dFloodKW;
        if (o.bDisturbed) {
            cfg.dPressNoiseCounts *= 2;
            cfg.column.dMainsStepPct = -10;
            cfg.column.dMainsStepAtS = 1e9;  // set when the body starts
            cfg.column.dAtmDriftHPa = 15;
            cfg.column.dAtmDriftS = 8 * 3600;
        }
        std::string error;
        auto drv = SimSerialDriver::Create(cfg, error, true);
        if (!drv) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return;
        }
        sim_ = drv.get();
        port_ = std::make_unique<RS232>(profile_, std::move(drv));
        port_->bSaveDisabled = true;
        hrd_ = std::make_unique<Kr52hrd>(port_.get());
        c_ = std::make_unique<Controller>(profile_, hrd_.get(), &view_);
        c_->ClockNow = [this] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1766362281)) +
                   std::chrono::milliseconds(static_cast<long long>(dVirtS * 1000));
        };
        alarms.bAutoClear = true;
        run = std::make_unique<ProgramRunner>(*c_, &alarms);
        run->OnEvent = [this](const ProgramEvent& e) {
            if (e.Event != ProgramEvent::Type::StageStarted) return;
            Model().SetReceiver(e.iStage);
            if (o_.bDisturbed && prog_.Stages[e.iStage].Kind == StageKind::Body)
                Model().MutableParams().dMainsStepAtS = Model().TimeS() + 1800;
        };
        run->SwitchOff = [this] {
            SwitchOffOptions so;
            so.iTimeoutMs = 5000;
            so.NowMs = [this] { return static_cast<long long>(dVirtS * 1000); };
            so.Wait = [this](int ms) {
                sim_->AdvanceMs(ms);
                dVirtS += ms / 1000.0;
                return true;
            };
            return SwitchOffAndConfirm(*c_, so);
        };
        if (!o.bDefaultCuts) {
            c_->dBakTMax = o.dTankMaxC;
            c_->dSlivTColMax = o.dColumnMaxC;
            c_->dSlivTDefMax = o.dTopMaxC;
        }
        c_->UpdateData(false);
        c_->AddTickListener(&alarms);
        c_->AddTickListener(run.get());
    }
    ~ProgramSimRun() {
        if (!c_) return;
        c_->RemoveTickListener(run.get());
        c_->RemoveTickListener(&alarms);
    }
    ProgramSimRun(const ProgramSimRun&) = delete;

    // Monitoring on, the program started, ticks until it ends; `afterTick` after each.
    bool Run(const std::function<void()>& afterTick = {}) {
        if (!c_) return false;
        c_->SetMonitoring(true);
        std::string err;
        if (!run->Start(prog_, err)) {
            std::fprintf(stderr, "start: %s\n", err.c_str());
            return false;
        }
        while (run->Active() && dVirtS < o_.dMaxS) {
            c_->MonitorTick(kMonitorTimerId);
            sim_->AdvanceMs(kMonitorPeriodMs);
            dVirtS += kMonitorPeriodMs / 1000.0;
            run->Step();
            if (afterTick) afterTick();
        }
        return true;
    }

    ColumnModel& Model() { return sim_->Device().Model(); }
    Controller& Ctl() { return *c_; }

    AlarmLifecycle alarms;
    std::unique_ptr<ProgramRunner> run;
    double dVirtS = 0;

private:
    RunProgram prog_;
    ProgramRunOptions o_;
    MemoryProfileStore profile_;
    ProgramRunView view_;
    SimSerialDriver* sim_ = nullptr;
    std::unique_ptr<RS232> port_;
    std::unique_ptr<Kr52hrd> hrd_;
    std::unique_ptr<Controller> c_;
};
