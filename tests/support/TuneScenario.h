#pragma once
// The auto-tuner on the simulated column, in-process on a virtual clock (each tick costs the
// column its 1.1 s, whatever the machine's speed): the rig, the three loops' scenarios and the
// figures of a run. Shared by the closed-loop tests and the report program under bench/.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controller/AutoTune.h"
#include "controller/Controller.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "settings/ProfileStore.h"
#include "sim/Disturbances.h"
#include "sim/SimSerialDriver.h"

namespace tune {

class QuietView : public View {
public:
    void MessageBox(const std::string&) override {}
    void ValidationPrompt(const std::string&, int) override {}
    void ShowPidWindow(bool) override {}
    bool AskSaveFile(const SaveFileRequest&, std::string&) override { return false; }
    void DataLogWriteFailed(const std::string&) override {}
};

// Simulated disturbances, as the `--sim-…` options give them ("sim-press-noise", "2").
using SimOptions = std::vector<std::pair<std::string, std::string>>;

struct Rig {
    MemoryProfileStore profile;
    SimSerialDriver* sim = nullptr;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;
    QuietView view;
    std::unique_ptr<Controller> c;
    bool bLinkOk = true;

    Rig(SimStart start, double startHeaterPct, std::uint32_t seed = 1,
        const SimOptions& options = {}) {
        SimConfig cfg;
        cfg.start = start;
        cfg.dStartHeaterPct = startHeaterPct;
        cfg.iBaud = 0;
        cfg.iSeed = seed;
        std::string error;
        for (const auto& [name, value] : options)
            if (!ApplySimDisturbance(cfg, name, value, error)) std::abort();
        auto drv = SimSerialDriver::Create(cfg, error, true);
        sim = drv.get();
        port = std::make_unique<RS232>(profile, std::move(drv));
        port->bSaveDisabled = true;
        hrd = std::make_unique<Kr52hrd>(port.get());
        c = std::make_unique<Controller>(profile, hrd.get(), &view);
    }
    void Start() { c->SetMonitoring(true); }
    void Enable(int checkId) {
        c->SetLoop(checkId == IDC_BAK_ENABLE ? ::Loop::Heater : ::Loop::DrawOff, true);
    }
    void Tick() {
        c->MonitorTick(kMonitorTimerId);
        sim->AdvanceMs(kMonitorPeriodMs);
        bLinkOk = bLinkOk && c->iLinkRetries == 3;
    }
};

// The three loops the tuner is proven on.
enum class Loop { Pressure, TankTemperature, ColumnTemperature };
inline const char* LoopName(Loop l) {
    return l == Loop::Pressure          ? "heater, pressure mode"
           : l == Loop::TankTemperature ? "heater, temperature mode"
                                        : "draw-off, column mode";
}

// The setpoints: the pressure of the normal load (70 % at full reflux), a tank temperature of
// the heat-up, and a column temperature a distiller holds while drawing.
constexpr double kPressureSetpoint = 1600.0;  // 1/32 mm of water: 50 mm
constexpr double kTankSetpoint = 60.0;
// The draw-off tuned where it works: on the column thermometer (4 plates over the tank), which
// reads 79.2 degC at 40 % heater and about 20 % of the valve (a draw of about 1.2 L/h), the top
// then at 78.33 degC, below the default top limit of 78.60 (which stays as it is).
constexpr double kColumnSetpoint = 79.2;
// The draw-off's load: at 40 % heater the draw that holds the setpoint is 1.5-2 L/h, a usual
// rate for a 30 L column, and the tank keeps a charge worth drawing for the 4 hours of a run
// (at 60 % it strips within them whatever the regulator does).
constexpr double kDrawOffHeaterPct = 40.0;
// Bresenham valve timing over 100 ticks: the opening moves in steps of 1 %. Over the default 10
// ticks one step of the opening is about 9 % of the valve, a ripple of its own near the setpoint.
constexpr int kDrawOffBrezPeriod = 100;

inline ::Loop LoopOf(Loop l);

// A rig set up for `loop`, regulating with the controller's default coefficients.
inline std::unique_ptr<Rig> MakeRig(Loop loop, std::uint32_t seed = 1,
                                    const SimOptions& options = {}) {
    std::unique_ptr<Rig> r;
    switch (loop) {
        case Loop::Pressure:
            r = std::make_unique<Rig>(SimStart::Reflux, 70.0, seed, options);
            r->c->Form.Sel[IDC_BAK_MODE] = 2;
            r->c->Form.Text[IDC_BAK_PARAM] = "1600";
            r->Enable(IDC_BAK_ENABLE);
            break;
        case Loop::TankTemperature:
            r = std::make_unique<Rig>(SimStart::Cold, 0.0, seed, options);
            r->c->Form.Sel[IDC_BAK_MODE] = 3;
            r->c->Form.Text[IDC_BAK_PARAM] = "60";
            r->Enable(IDC_BAK_ENABLE);
            break;
        case Loop::ColumnTemperature:
            r = std::make_unique<Rig>(SimStart::Reflux, kDrawOffHeaterPct, seed, options);
            r->c->Form.Sel[IDC_BAK_MODE] = 1;
            r->c->Form.Text[IDC_BAK_PARAM] = std::to_string(kDrawOffHeaterPct);
            r->Enable(IDC_BAK_ENABLE);
            r->c->Form.Sel[IDC_SLIV_MODE] = 3;
            r->c->Form.Text[IDC_SLIV_PARAM] = std::to_string(kColumnSetpoint);
            r->c->Form.Check[IDC_BREZENHEM] = 1;
            r->c->Form.Text[IDC_BREZ_PERIOD] = std::to_string(kDrawOffBrezPeriod);
            r->Enable(IDC_SLIV_ENABLE);
            break;
    }
    return r;
}

// The same loop at another setpoint (in the unit the form takes: degC, 1/32 mm of water).
inline std::unique_ptr<Rig> MakeRig(Loop loop, std::uint32_t seed, double setpoint) {
    auto r = MakeRig(loop, seed);
    char text[32];
    std::snprintf(text, sizeof text, "%g", setpoint);
    if (loop == Loop::ColumnTemperature) {
        r->c->Form.Text[IDC_SLIV_PARAM] = text;
        r->c->OnSlivEnable();
    } else {
        r->c->Form.Text[IDC_BAK_PARAM] = text;
        r->c->OnBakEnable();
    }
    return r;
}

inline ::Loop LoopOf(Loop l) {
    return l == Loop::ColumnTemperature ? ::Loop::DrawOff : ::Loop::Heater;
}
inline double Setpoint(Loop l) {
    return l == Loop::Pressure          ? kPressureSetpoint
           : l == Loop::TankTemperature ? kTankSetpoint
                                        : kColumnSetpoint;
}
inline double Measured(const Controller& c, Loop l) {
    return l == Loop::Pressure ? c.PBak : l == Loop::TankTemperature ? c.TBak : c.TCol;
}
// The same without the sensor's noise: what the loop is there to hold.
inline double TrueValue(Rig& r, Loop l) {
    const ColumnState& s = r.sim->Device().Model().State();
    return l == Loop::Pressure          ? 32.0 * s.dPressureMm
           : l == Loop::TankTemperature ? s.dTankProbeC
                                        : s.dColumnC;
}
// The regulator's output: the power sent, for the heater; the opening demand for the valve
// (which the valve timing turns into open and shut ticks).
inline double Output(const Controller& c, Loop l) {
    return l == Loop::ColumnTemperature ? c.PidClapLog.Res : c.PowBak;
}

struct Experiment {
    bool bDone = false;
    std::string AbortReason;
    double dKu = 0, dTuS = 0, dAmplitude = 0, dElapsedS = 0, dLow = 0, dHigh = 0;
    int iHalfPeriods = 0;
    PidCoefficients Proposed;
    ProcessModel Model;
    std::string Rule;
    double dNoise = 0, dHysteresis = 0, dStep = 0, dWaitS = 0;
    double dRelayNoise = 0;  // over the wait's readings and the relay's (when done)
    int iLeadReadings = 0;   // the wait's readings handed to the relay
    bool bRefused = false;   // ended before the relay started (refused, or aborted while waiting)
};

// Starts monitoring and brings the loop near its setpoint with the default coefficients (the
// tank from cold; at most 2 h): where a user would press the button.
inline void Approach(Rig& r, Loop loop) {
    r.Start();
    double sp = 0;
    r.c->LoopPid(LoopOf(loop), &sp);
    const double near = loop == Loop::Pressure ? 200.0 : 0.5;
    int settled = 0;
    for (int i = 0; i < 6545 && settled < 300; ++i) {
        r.Tick();
        settled = std::fabs(Measured(*r.c, loop) - sp) < near ? settled + 1 : 0;
    }
}

// Approaches the setpoint and runs the experiment to its end as a user starts it (the wait for
// the value to settle and the noise measured first); `each` sees every tick of it.
inline Experiment RunExperiment(Rig& r, Loop loop, const AutoTuneOptions& o = AutoTuneOptions(),
                                const std::function<void()>& each = {}) {
    Experiment e;
    Approach(r, loop);
    AutoTune at(*r.c);
    std::string error;
    if (!at.Begin(LoopOf(loop), o, error)) {
        e.AbortReason = error;
        return e;
    }
    while (at.Settling()) r.Tick();
    e.dLow = at.Tuner().Settings().dLow;
    e.dHigh = at.Tuner().Settings().dHigh;
    e.dNoise = at.Noise();
    e.dHysteresis = at.Hysteresis();
    while (at.Running()) {
        r.Tick();
        if (each) each();
    }
    e.dStep = at.StepPct();
    e.bRefused = at.EndedWaiting();
    e.dWaitS = at.SettleElapsedS();
    e.bDone = at.Done();
    e.AbortReason = at.Reason();
    e.dKu = at.Tuner().Ku();
    e.dTuS = at.Tuner().TuS();
    e.dAmplitude = at.Tuner().Amplitude();
    e.dElapsedS = at.ElapsedS();
    e.dRelayNoise = at.RelayNoise();
    e.iLeadReadings = static_cast<int>(at.Tuner().Settings().leadValues.size());
    e.iHalfPeriods = at.Tuner().HalfPeriods();
    e.Proposed = at.Proposed();
    e.Model = at.Model();
    e.Rule = at.Rule();
    return e;
}

struct RunFigures {
    double dIae = 0;        // integral of |error| dt over the last 3 h, unit x s, on the
                            // value without the sensor's noise
    double dOutputSd = 0;   // sd of the output over the last hour, percent
    double dSettleS = -1;   // from the start to the last time the error left +-band
    double dOvershoot = 0;  // largest excursion past the setpoint after first reaching it
    bool bLinkOk = true;
};

// Disturbances during the 4-hour check: the mains 10 % low over its second hour, and (the
// heater's loops) the draw-off valve opened to 30 % from 2.5 h, as a distiller starts drawing.
struct CheckLoad {
    bool bSteps = false;
};

// From where the experiment would start, a 4-hour run with coefficients `k` (nullptr: the
// defaults), the regulator handed over as at the end of an experiment: reset at its setpoint,
// the integral at the mean output that held the process so far.
inline RunFigures RunFourHours(Loop loop, const PidCoefficients* k, std::uint32_t seed = 1,
                               bool trace = false, const SimOptions& options = {},
                               CheckLoad load = {}) {
    auto r = MakeRig(loop, seed, options);
    Approach(*r, loop);
    double setpoint = 0;
    PidData* pid = r->c->LoopPid(LoopOf(loop), &setpoint);
    if (k) {
        pid->K_Prop = k->K_Prop;
        pid->K_Int = k->K_Int;
        pid->K_Dif = k->K_Dif;
        pid->bAntiWindup = k->bAntiWindup;
        pid->dFilterT = k->dFilterT;
    }
    ResetPid(*pid, setpoint);
    pid->Int = r->c->dLoopOutMean[static_cast<int>(LoopOf(loop))];
    ColumnModel& model = r->sim->Device().Model();
    if (load.bSteps) {
        model.MutableParams().dMainsStepPct = -10.0;
        model.MutableParams().dMainsStepAtS = model.TimeS() + 3600.0;
        model.MutableParams().dMainsStepForS = 3600.0;
    }
    const int ticks = static_cast<int>(4 * 3600 / 1.1);
    const int last3h = static_cast<int>(3 * 3600 / 1.1), last1h = static_cast<int>(3600 / 1.1);
    const double sp = Setpoint(loop);
    // Settled: the error's one-minute mean within 1 mm of water or 0.1 K.
    const double band = loop == Loop::Pressure ? 32.0 : 0.1;
    double errMean = 0;
    RunFigures f;
    double sum = 0, sum2 = 0;
    int n = 0, lastOut = -1;
    bool reached = false;
    double startSign = 0;
    for (int i = 0; i < ticks; ++i) {
        if (load.bSteps && loop != Loop::ColumnTemperature &&
            i >= static_cast<int>(2.5 * 3600 / 1.1))
            model.SetValvePct(30.0);
        r->Tick();
        const double err = TrueValue(*r, loop) - sp;
        if (trace && i % 545 == 0)
            std::fprintf(stderr, "  %5.0f min  value %.3f  output %.1f\n", i * 1.1 / 60, err + sp,
                         Output(*r->c, loop));
        if (i == 0) startSign = err < 0 ? -1 : 1;
        errMean += (err - errMean) / 55.0;
        if (std::fabs(errMean) > band) lastOut = i;
        if (!reached && err * startSign <= 0) reached = true;
        if (reached) f.dOvershoot = std::max(f.dOvershoot, -err * startSign);
        if (i >= ticks - last3h) f.dIae += std::fabs(err) * 1.1;
        if (i >= ticks - last1h) {
            const double o = Output(*r->c, loop);
            sum += o, sum2 += o * o, ++n;
        }
    }
    const double mean = sum / n;
    f.dOutputSd = std::sqrt(std::max(0.0, sum2 / n - mean * mean));
    f.dSettleS = lastOut < 0 ? 0 : (lastOut + 1) * 1.1;
    f.bLinkOk = r->bLinkOk;
    return f;
}

// From a cold column (the heater's loops; the tank at the room's temperature, the pressure at
// 0) with the loop on in its regulated mode from the first tick: the largest excursion past the
// setpoint over 4 hours, after first reaching it (the true value, without the sensor's noise).
inline double ColdStartOvershoot(Loop loop, const PidCoefficients& k, std::uint32_t seed = 1,
                                 const SimOptions& options = {}) {
    auto r = std::make_unique<Rig>(SimStart::Cold, 0.0, seed, options);
    r->c->Form.Sel[IDC_BAK_MODE] = loop == Loop::Pressure ? 2 : 3;
    r->c->Form.Text[IDC_BAK_PARAM] = loop == Loop::Pressure ? "1600" : "60";
    r->Enable(IDC_BAK_ENABLE);
    PidData* pid = r->c->LoopPid(::Loop::Heater);
    pid->K_Prop = k.K_Prop, pid->K_Int = k.K_Int, pid->K_Dif = k.K_Dif;
    pid->bAntiWindup = k.bAntiWindup;
    pid->dFilterT = k.dFilterT;
    r->Start();
    const double sp = Setpoint(loop);
    bool reached = false;
    double over = 0;
    for (int i = 0; i < static_cast<int>(4 * 3600 / 1.1); ++i) {
        r->Tick();
        const double err = TrueValue(*r, loop) - sp;
        if (err >= 0) reached = true;
        if (reached) over = std::max(over, err);
    }
    return over;
}

}  // namespace tune
