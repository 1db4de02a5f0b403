#include "program/ProgramRunner.h"

#include <cmath>
#include <cstdio>

#include "alarms/AlarmLifecycle.h"
#include "device/Kr52hrd.h"

namespace {

double Bound(double v, double low, double high) {
    if (v > high) v = high;
    if (!(v >= low)) v = low;
    return v;
}

// The regulator, just reset at its setpoint, gives `output` on its first step at `current`:
// that step sees no derivative and adds delta * K_Int to the integral before summing.
void HoldOutput(PidData& pid, double current, double output) {
    const double delta = pid.bOutInverse ? current - pid.SeVal : pid.SeVal - current;
    const double prop = Bound(delta * pid.K_Prop, pid.dLowLim, pid.dHLim);
    pid.Int = Bound(output - prop - delta * pid.K_Int, pid.dLowLim, pid.dHLim);
}

std::string Volume(double ml) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", ml);
    return buf;
}

}  // namespace

bool SetLoopRegulation(Controller& c, Loop loop, int mode, double param) {
    const bool heater = loop == Loop::Heater;
    int& on = heater ? c.bBakEnable : c.bSlivEnable;
    int& m = heater ? c.BakMode : c.SlivMode;
    double& p = heater ? c.dBakNagrevParam : c.dSlivParam;
    if (on && m == mode && c.LoopPid(loop)) {
        // The same regulator goes on: only its setpoint changes, without a bump.
        p = param;
        c.UpdateData(false);
        c.ApplySetpoint(loop);
        return true;
    }
    const double out = heater ? c.PowBak : (c.LoopPid(Loop::DrawOff) ? c.PidClapLog.Res : c.PowCol);
    double current = 0.0;
    if (heater)
        current = mode == 2 ? c.PBak : c.TBak;
    else
        current = mode == 2 ? c.TDef : mode == 3 ? c.TCol : c.TCol - c.TDef;
    m = mode;
    p = param;
    on = 1;
    // The form shows the new set first: the enable handler reads it back.
    c.UpdateData(false);
    if (heater)
        c.OnBakEnable();
    else
        c.OnSlivEnable();
    if (!on) return false;
    if (PidData* pid = c.LoopPid(loop)) HoldOutput(*pid, current, out);
    return true;
}

std::string FormatProgramEvent(const ProgramEvent& e) {
    switch (e.Event) {
        case ProgramEvent::Type::StageStarted:
        case ProgramEvent::Type::StageEnded:
            return "PROGRAM STAGE " + e.Stage +
                   (e.Event == ProgramEvent::Type::StageStarted ? " started " : " ended ") +
                   e.Reason + " volume=" + Volume(e.dVolumeMl) + " mL";
        case ProgramEvent::Type::Held:
            return "PROGRAM HOLD " + e.Reason;
        case ProgramEvent::Type::Resumed:
            return "PROGRAM RESUME " + e.Reason;
        case ProgramEvent::Type::Ended:
            return "PROGRAM END " + e.Reason;
    }
    return "";
}

ProgramRunner::ProgramRunner(Controller& c, AlarmLifecycle* alarms) : c_(c), alarms_(alarms) {}

bool ProgramRunner::Start(const RunProgram& p, std::string& error) {
    if (Active()) {
        error = "a program is running";
        return false;
    }
    error = CheckProgram(p);
    if (!error.empty()) return false;
    if (!c_.bMonitoring) {
        error = "monitoring is off";
        return false;
    }
    if (c_.VirtPBak_PowNum < 0 || c_.VirtPBak_PowNum > kLastHeaterChannel ||
        c_.Virt_SlivClapPowNum < 0 || c_.Virt_SlivClapPowNum > kLastValveChannel) {
        error = "the heater's and the valve's channels must both be set";
        return false;
    }
    if (c_.pRelay) {
        error = "a tuning holds a loop";
        return false;
    }
    prog_ = p;
    state_ = State::Running;
    openTicks_.assign(prog_.Stages.size(), 0);
    endReason_.clear();
    bEndFault_ = false;
    off_ = SwitchOffResult{};
    bFresh_ = false;
    bHavePrev_ = false;
    bColMean_ = false;
    bRefSet_ = false;
    iAlarmEvents_ = alarms_ ? alarms_->Events().size() : 0;
    saved_ = {c_.BakMode,     c_.SlivMode,        c_.bBrezenhem,
              c_.iBrezPeriod, c_.dBakNagrevParam, c_.dSlivParam};
    // Bresenham times a small opening as a share of its period.
    c_.bBrezenhem = 1;
    c_.iBrezPeriod = prog_.iBrezPeriod;
    StartStage(0, "start");
    return true;
}

void ProgramRunner::OnTickRecord(const TickRecord& record) {
    if (!Active()) return;
    last_ = record;
    bFresh_ = true;
}

double ProgramRunner::StageVolumeMl(int i) const {
    return StageOpenTicks(i) * (kMonitorPeriodMs / 60000.0) * prog_.dValveMlMin;
}

double ProgramRunner::FractionMl(StageKind k) const {
    double v = 0;
    for (std::size_t i = 0; i < prog_.Stages.size(); ++i)
        if (prog_.Stages[i].Kind == k) v += StageVolumeMl(static_cast<int>(i));
    return v;
}

double ProgramRunner::TotalMl() const {
    double v = 0;
    for (std::size_t i = 0; i < prog_.Stages.size(); ++i) v += StageVolumeMl(static_cast<int>(i));
    return v;
}

int ProgramRunner::StageOpenTicks(int i) const {
    return i >= 0 && i < static_cast<int>(openTicks_.size()) ? openTicks_[i] : 0;
}

void ProgramRunner::Emit(ProgramEvent::Type t, const std::string& reason) {
    if (!OnEvent) return;
    ProgramEvent e;
    e.Event = t;
    e.iStage = iStage_;
    e.Stage = StageKindName(prog_.Stages[iStage_].Kind);
    e.Reason = reason;
    e.dVolumeMl = StageVolumeMl(iStage_);
    if (t == ProgramEvent::Type::Ended) e.Reason = Summary().substr(12);
    OnEvent(e);
}

void ProgramRunner::StartStage(int i, const std::string& reason) {
    iStage_ = i;
    dStageS_ = 0.0;
    bStartColSet_ = false;
    bWin_ = false;
    bStopped_ = false;
    iStops_ = 0;
    const ProgramStage& s = prog_.Stages[i];
    dOpening_ = s.dValve;
    Emit(ProgramEvent::Type::StageStarted, reason);
    if (s.Kind == StageKind::End) {
        Finish("completed", false);
        return;
    }
    // A body without a reference yet starts closed and takes one first.
    if (s.Kind == StageKind::Body && !bRefSet_) bStopped_ = true;
    ApplyRegulation();
}

void ProgramRunner::EndStage(const std::string& reason) {
    Emit(ProgramEvent::Type::StageEnded, reason);
}

void ProgramRunner::Next(const std::string& reason) {
    EndStage(reason);
    StartStage(iStage_ + 1, "next");
}

void ProgramRunner::ApplyRegulation() {
    const ProgramStage& s = prog_.Stages[iStage_];
    if (!SetLoopRegulation(c_, Loop::Heater, s.iHeaterMode, s.dHeater)) {
        Finish("heater-refused", true);
        return;
    }
    bool open = false;
    switch (s.Kind) {
        case StageKind::Heads:
        case StageKind::Tails:
            open = dOpening_ > 0.0;
            break;
        case StageKind::Body:
            open = !bStopped_ && dOpening_ > 0.0;
            break;
        default:
            break;
    }
    SetValve(open && state_ == State::Running);
}

// Closed: the valve loop switched off, which sends 0 at once (a zero opening would leave
// Bresenham's current period to run out). Open: mode 1 at the opening.
void ProgramRunner::SetValve(bool open) {
    bValveOpen_ = open;
    if (!open) {
        c_.SwitchSlivOff();
        return;
    }
    if (!SetLoopRegulation(c_, Loop::DrawOff, 1, dOpening_)) Finish("valve-refused", true);
}

void ProgramRunner::Hold(const std::string& reason) {
    if (state_ != State::Running) return;
    state_ = State::Holding;
    dHoldS_ = 0.0;
    SetValve(false);
    if (state_ == State::Holding) Emit(ProgramEvent::Type::Held, reason);
}

bool ProgramRunner::Resume(std::string& error) {
    if (state_ != State::Holding) {
        error = "the program is not held";
        return false;
    }
    if (AlarmHolds()) {
        error = "an alarm is not acknowledged";
        return false;
    }
    state_ = State::Running;
    Emit(ProgramEvent::Type::Resumed, "operator");
    ApplyRegulation();
    return true;
}

void ProgramRunner::Skip() {
    if (!Active()) return;
    const bool held = state_ == State::Holding;
    Next("skipped");
    if (held && state_ == State::Holding) SetValve(false);
}

void ProgramRunner::End(const std::string& reason) {
    if (!Active()) return;
    EndStage(reason);
    Finish(reason, false);
}

bool ProgramRunner::AlarmHolds() const {
    if (!alarms_) return false;
    for (const auto& a : alarms_->ShownAlarms()) {
        if (a.state == AlarmLifecycle::State::Acknowledged) continue;
        // These end the program rather than hold it.
        if (a.Kind == AlarmKind::TBak || a.Kind == AlarmKind::Link || a.Kind == AlarmKind::Cooling)
            continue;
        return true;
    }
    return false;
}

bool ProgramRunner::NewAlarms() {
    if (!alarms_) return false;
    const std::vector<AlarmEvent>& events = alarms_->Events();
    if (iAlarmEvents_ > events.size()) iAlarmEvents_ = 0;
    bool flood = false;
    for (; iAlarmEvents_ < events.size(); ++iAlarmEvents_) {
        const AlarmEvent& e = events[iAlarmEvents_];
        if (e.Event != AlarmEvent::Type::Alarm) continue;
        if (e.Kind == AlarmKind::Cooling) {
            Finish("cooling-lost", true);
            return true;
        }
        flood = flood || e.Kind == AlarmKind::Flood;
    }
    if (flood) LowerHeater();
    return false;
}

// The stage's heater a step lower for the rest of the stage: its power in mode 1, else the
// power the regulator gave, now held in mode 1.
void ProgramRunner::LowerHeater() {
    ProgramStage& s = prog_.Stages[iStage_];
    if (s.Kind == StageKind::End) return;
    const double from = s.iHeaterMode == 1 ? s.dHeater : c_.PowBak;
    s.iHeaterMode = 1;
    s.dHeater = std::fmax(0.0, from - prog_.dFloodStepPct);
    if (!SetLoopRegulation(c_, Loop::Heater, 1, s.dHeater)) Finish("heater-refused", true);
}

// The loops stay off; what they will run when the user switches them on is his again.
void ProgramRunner::Restore() {
    c_.BakMode = saved_.BakMode;
    c_.SlivMode = saved_.SlivMode;
    c_.bBrezenhem = saved_.bBrezenhem;
    c_.iBrezPeriod = saved_.iBrezPeriod;
    c_.dBakNagrevParam = saved_.dBakNagrevParam;
    c_.dSlivParam = saved_.dSlivParam;
    c_.UpdateData(false);
}

bool ProgramRunner::Completed() const {
    return state_ == State::Ended && endReason_ == "completed" && off_.AllConfirmed() &&
           !off_.bInterrupted;
}

std::string ProgramRunner::Summary() const {
    double heads = 0, body = 0, tails = 0, total = 0;
    for (std::size_t i = 0; i < prog_.Stages.size(); ++i) {
        const double v = StageVolumeMl(static_cast<int>(i));
        total += v;
        switch (prog_.Stages[i].Kind) {
            case StageKind::Heads:
                heads += v;
                break;
            case StageKind::Body:
                body += v;
                break;
            case StageKind::Tails:
                tails += v;
                break;
            default:
                break;
        }
    }
    std::string off = "confirmed";
    if (!off_.AllConfirmed() || off_.bInterrupted) off = "NOT-confirmed";
    return "PROGRAM END " + (endReason_.empty() ? std::string("running") : endReason_) +
           " heads=" + Volume(heads) + " mL body=" + Volume(body) + " mL tails=" + Volume(tails) +
           " mL total=" + Volume(total) + " mL channels=" + off;
}

void ProgramRunner::Finish(const std::string& reason, bool fault) {
    if (state_ == State::Ended) return;
    state_ = State::Ended;
    endReason_ = reason;
    bEndFault_ = fault;
    // A closed valve's loop is off, and the switch-off confirms the loops that are on: the
    // valve goes on at 0 first, so that its 0 is confirmed with the heater's.
    if (!c_.bSlivEnable) SetLoopRegulation(c_, Loop::DrawOff, 1, 0.0);
    off_ = SwitchOff ? SwitchOff() : SwitchOffAndConfirm(c_);
    Restore();
    if (c_.pHrd) c_.pHrd->SetBeep();
    Emit(ProgramEvent::Type::Ended, reason);
}

// A new window whenever the value leaves the band; true once it has stayed within it for holdS.
bool ProgramRunner::HoldsWithin(double v, double dt, double band, double holdS) {
    if (!bWin_) {
        bWin_ = true;
        dWinMin_ = dWinMax_ = v;
        dWinS_ = 0.0;
        return holdS <= 0.0;
    }
    const double lo = std::fmin(dWinMin_, v), hi = std::fmax(dWinMax_, v);
    if (hi - lo > band) {
        dWinMin_ = dWinMax_ = v;
        dWinS_ = 0.0;
        return holdS <= 0.0;
    }
    dWinMin_ = lo;
    dWinMax_ = hi;
    dWinS_ += dt;
    return dWinS_ >= holdS;
}

void ProgramRunner::Step() {
    if (!Active() || !bFresh_) return;
    bFresh_ = false;
    const TickRecord r = last_;
    const double now =
        ClockS ? ClockS() : std::chrono::duration<double>(r.Time.time_since_epoch()).count();
    double dt = bHavePrev_ ? now - dPrevS_ : 0.0;
    if (!(dt >= 0.0)) dt = 0.0;
    dPrevS_ = now;
    bHavePrev_ = true;

    if (r.bLinkHalt) return Finish("link-halt", true);
    if (r.bDataHalt) return Finish("data-halt", true);
    if (!r.bMonitoring) return Finish("monitoring-off", true);
    if (r.kind != TickRecord::Kind::Tick) return;

    if (r.iValveSent >= 100) ++openTicks_[iStage_];
    if (!bColMean_ || !(prog_.dSmoothS > 0.0)) {
        dColMean_ = r.TCol;
        dTankMean_ = r.TBak;
        bColMean_ = true;
    } else {
        const double f = std::fmin(1.0, dt / prog_.dSmoothS);
        dColMean_ += (r.TCol - dColMean_) * f;
        dTankMean_ += (r.TBak - dTankMean_) * f;
    }
    if (!(r.TBak < r.dBakTMax)) return Finish("over-temperature", true);
    if (NewAlarms() || !Active()) return;
    if (state_ == State::Running && AlarmHolds()) Hold("alarm");
    if (!Active()) return;
    if (state_ == State::Holding) {
        dHoldS_ += dt;
        if (dHoldS_ >= prog_.dHoldMaxMin * 60.0) Finish("hold-too-long", true);
        return;
    }
    dStageS_ += dt;
    if (dStageS_ >= prog_.Stages[iStage_].dMaxMin * 60.0) {
        EndStage("time-limit");
        return Finish("time-limit", true);
    }
    StageStep(r, dColMean_, dt);
}

void ProgramRunner::StageStep(const TickRecord& r, double col, double dt) {
    const ProgramStage& s = prog_.Stages[iStage_];
    // A little under the figure: ten ticks of 1.1 mL reach 11 mL.
    const double volume = StageVolumeMl(iStage_) + 1e-6;
    const bool volumeReached = s.dVolumeMl > 0.0 && volume >= s.dVolumeMl;
    const bool tankReached = s.dTankEndC > 0.0 && r.TBak >= s.dTankEndC;
    const bool tankRose = s.dTankRiseK > 0.0 && bRefSet_ && dTankMean_ >= dRef_ + s.dTankRiseK;
    switch (s.Kind) {
        case StageKind::HeatUp:
            if (!bStartColSet_) {
                bStartColSet_ = true;
                dStartCol_ = col;
            } else if (col >= dStartCol_ + s.dRiseK) {
                Next("rise");
            }
            return;
        case StageKind::Stabilise:
            if (HoldsWithin(col, dt, s.dBandK, s.dHoldMin * 60.0)) {
                dRef_ = dFirstRef_ = (dWinMin_ + dWinMax_) / 2.0;
                bRefSet_ = true;
                Next("held");
            }
            return;
        case StageKind::Heads: {
            const bool shareReached =
                s.dAlcoholPct > 0.0 && volume >= s.dAlcoholPct / 100.0 * prog_.dChargeAlcoholMl;
            if (volumeReached || shareReached) Next("volume");
            return;
        }
        case StageKind::Body:
            if (volumeReached) return Next("volume");
            if (tankReached) return Next("tank-temperature");
            if (tankRose) return Next("tank-rise");
            if (!bStopped_) {
                if (col > dRef_ + s.dDeltaK) {
                    bStopped_ = true;
                    ++iStops_;
                    bWin_ = false;
                    SetValve(false);
                }
                return;
            }
            if (HoldsWithin(col, dt, s.dBandK, s.dHoldMin * 60.0)) {
                const double ref = (dWinMin_ + dWinMax_) / 2.0;
                if (!bRefSet_) {
                    dFirstRef_ = ref;
                    bRefSet_ = true;
                } else if (ref - dFirstRef_ > s.dRefRiseK) {
                    return Next("reference-rose");
                } else if (iStops_ > 0) {
                    dOpening_ *= s.dOpenFactor;
                }
                dRef_ = ref;
                bStopped_ = false;
                SetValve(dOpening_ > 0.0);
            }
            return;
        case StageKind::Tails:
            if (volumeReached) return Next("volume");
            if (tankReached) return Next("tank-temperature");
            if (tankRose) return Next("tank-rise");
            return;
        case StageKind::End:
            return;
    }
}
