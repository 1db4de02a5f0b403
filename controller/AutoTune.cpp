#include "controller/AutoTune.h"

#include <cmath>

AutoTune::AutoTune(Controller& c) : c_(c) {}

AutoTune::~AutoTune() {
    if (Running()) Abort("closed");
    if (bListening_) c_.RemoveTickListener(this);
}

bool AutoTune::CanStart(const Controller& c, TuneLoop loop, std::string& why) {
    const bool heater = loop == TuneLoop::Heater;
    if (!c.bMonitoring) {
        why = "monitoring is off";
        return false;
    }
    if (c.iLinkRetries <= 0) {
        why = "monitoring is halted";
        return false;
    }
    if (!(heater ? c.bBakEnable : c.bSlivEnable)) {
        why = heater ? "the heater is switched off" : "the draw-off is switched off";
        return false;
    }
    if (!const_cast<Controller&>(c).LoopPid(loop)) {
        why = "the loop's mode has no regulator";
        return false;
    }
    if (c.pRelay) {
        why = "an experiment is already running";
        return false;
    }
    return true;
}

bool AutoTune::Start(TuneLoop loop, const AutoTuneOptions& o, std::string& error) {
    if (Running()) {
        error = "an experiment is already running";
        return false;
    }
    if (!CanStart(c_, loop, error)) return false;
    PidData& pid = *c_.LoopPid(loop);
    const bool heater = loop == TuneLoop::Heater;
    const bool pressure = heater && c_.BakMode == 2;
    RelaySettings s;
    s.dSetpoint = pid.SeVal;
    s.bOutInverse = pid.bOutInverse;
    s.dTickS = kMonitorPeriodMs / 1000.0;
    s.iTimeLimitTicks = std::max(1, static_cast<int>(std::lround(o.iTimeLimitS / s.dTickS)));
    // The pressure is regulated in (counts - shift) x multiplier.
    const double unit = pressure ? std::fabs(c_.dAdcPBakMult) : 1.0;
    s.dBand = pressure ? o.dBandCounts * unit : o.dBandC;
    s.dHysteresis = pressure ? o.dHysteresisCounts * unit
                    : heater ? o.dHysteresisTankC  // temperature mode reads the tank
                             : o.dHysteresisC;
    const double base = c_.dLoopOutMean[static_cast<int>(loop)];
    if (!heater && !c_.bBrezenhem) {
        // Threshold timing only opens or shuts the valve: the relay does the same.
        s.dLow = 0.0;
        s.dHigh = 100.0;
    } else {
        RelayLevels(base, o.dStepPct, pid, s.dLow, s.dHigh);
        s.dStep = o.dStepPct;
        s.dOutLo = std::max(0.0, pid.dOutLLim);
        s.dOutHi = std::min(100.0, pid.dOutHLim);
    }
    if (!tuner_.Start(s)) {
        error = "the relay's two levels do not differ (step or output limits)";
        return false;
    }
    loop_ = loop;
    old_ = {pid.K_Prop, pid.K_Int, pid.K_Dif};
    bApplied_ = false;
    c_.RelayLoop = loop;
    c_.pRelay = &tuner_;
    if (!bListening_) c_.AddTickListener(this);
    bListening_ = true;
    return true;
}

void AutoTune::Abort(const std::string& reason) {
    if (!Running()) return;
    tuner_.Abort(reason);
    Finish();
}

void AutoTune::Finish() {
    if (c_.pRelay == &tuner_) c_.ReleaseRelay();
    if (bListening_) c_.RemoveTickListener(this);
    bListening_ = false;
    if (OnProgress) OnProgress(*this);
}

void AutoTune::OnTickRecord(const TickRecord& r) {
    if (Running()) {
        const bool heater = loop_ == TuneLoop::Heater;
        if (r.bLinkHalt || r.bDataHalt)
            tuner_.Abort(r.bLinkHalt ? "link halt" : "data halt");
        else if (!r.bMonitoring)
            tuner_.Abort("monitoring was switched off");
        else if (!(heater ? r.bBakEnable : r.bSlivEnable))
            tuner_.Abort("the loop was switched off");
        else if (r.LampTBak == 1 || r.LampTDef == 1 || r.LampTCol == 1)
            tuner_.Abort("alarm");
    }
    if (!Running()) {
        Finish();
        return;
    }
    if (OnProgress) OnProgress(*this);
}

bool AutoTune::Apply() {
    if (!Done() || bApplied_) return false;
    PidData* pid = c_.LoopPid(loop_);
    if (!pid) return false;
    const PidCoefficients p = Proposed();
    pid->K_Prop = p.K_Prop;
    pid->K_Int = p.K_Int;
    pid->K_Dif = p.K_Dif;
    bApplied_ = true;
    return true;
}
