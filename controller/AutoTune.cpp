#include "controller/AutoTune.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

double MeasureNoise(const double* v, int n) {
    if (n < 3) return 0.0;
    double mean = 0.0;
    for (int i = 1; i < n; ++i) mean += (v[i] - v[i - 1]) / (n - 1);
    double sum2 = 0.0;
    for (int i = 1; i < n; ++i) sum2 += (v[i] - v[i - 1] - mean) * (v[i] - v[i - 1] - mean);
    // The difference of two independent readings has twice the variance of one.
    return std::sqrt(sum2 / (n - 2) / 2.0);
}

AutoTune::AutoTune(Controller& c) : c_(c) {}

AutoTune::~AutoTune() {
    if (Running()) Abort("closed");
    if (bListening_) c_.RemoveTickListener(this);
}

bool AutoTune::CanStart(const Controller& c, ::Loop loop, std::string& why) {
    const bool heater = loop == ::Loop::Heater;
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

namespace {

bool IsPressure(const Controller& c, ::Loop loop) {
    return loop == ::Loop::Heater && LoopRegulator(true, c.BakMode) == &kPresetRegulators[0];
}

std::string Text(const char* format, double a, double b = 0, double c = 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

}  // namespace

bool AutoTune::Start(::Loop loop, const AutoTuneOptions& o, std::string& error) {
    if (Running()) {
        error = "an experiment is already running";
        return false;
    }
    if (!CanStart(c_, loop, error)) return false;
    const bool heater = loop == ::Loop::Heater;
    const double unit = IsPressure(c_, loop) ? std::fabs(c_.dAdcPBakMult) : 1.0;
    const double hysteresis = IsPressure(c_, loop) ? o.dHysteresisCounts * unit
                              : heater ? o.dHysteresisTankC  // temperature mode reads the tank
                                       : o.dHysteresisC;
    options_ = o;
    return StartRelay(loop, o, hysteresis, false, error);
}

bool AutoTune::StartRelay(::Loop loop, const AutoTuneOptions& o, double hysteresis, bool measured,
                          std::string& error) {
    PidData& pid = *c_.LoopPid(loop);
    const bool heater = loop == ::Loop::Heater;
    const bool pressure = IsPressure(c_, loop);
    const double factor = pressure ? o.dNoiseFactorCounts : o.dNoiseFactor;
    const double minSwingBand = std::max(factor * dNoise_, 1e-9);
    RelaySettings s;
    s.dSetpoint = pid.SeVal;
    s.bOutInverse = pid.bOutInverse;
    s.dTickS = kMonitorPeriodMs / 1000.0;
    s.iTimeLimitTicks = std::max(1, static_cast<int>(std::lround(o.iTimeLimitS / s.dTickS)));
    // The pressure is regulated in (counts - shift) x multiplier.
    const double unit = pressure ? std::fabs(c_.dAdcPBakMult) : 1.0;
    s.dBand = pressure ? o.dBandCounts * unit : o.dBandC;
    s.dHysteresis = hysteresis;
    s.dNoise = measured ? dNoise_ : 0.0;
    if (measured) s.leadValues = lead_;
    s.dOutputNoisePct = pressure ? o.dOutputNoisePctPressure : heater ? o.dOutputNoisePctTank : 0.0;
    s.dFilterDeadTimes = pressure ? o.dFilterDeadTimesPressure : 0.0;
    s.bBoundByRelayNoise = pressure && o.bRelayNoisePressure;
    s.dNoiseIntegralFactor = pressure ? o.dNoiseIntegralFactorPressure
                             : heater ? o.dNoiseIntegralFactorTank
                                      : 1.0;
    s.bIntegrating = heater && !pressure && o.bTankIntegrating;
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
        if (measured) {
            // The swing needed stands out of the noise: a few noise dead bands (the floor of the
            // dead band is kept for the slow wander of a thermometer, not for this).
            s.dMinAmplitude = o.dAmplitudeFactor * std::min(hysteresis, minSwingBand);
            // Grown, the step may reach past one limit (that level is then held at the limit):
            // up to the larger room, at most 50 %.
            s.dStepMax =
                std::max(o.dStepPct, std::min(50.0, std::max(s.dOutHi - base, base - s.dOutLo)));
        }
    }
    if (!tuner_.Start(s)) {
        error = "the relay's two levels do not differ (step or output limits)";
        return false;
    }
    loop_ = loop;
    old_ = {pid.K_Prop, pid.K_Int, pid.K_Dif, pid.bAntiWindup, pid.dFilterT};
    bApplied_ = false;
    bRelayStarted_ = true;
    bColumnRef_ = false;
    c_.RelayLoop = loop;
    c_.pRelay = &tuner_;
    if (!bListening_) c_.AddTickListener(this);
    bListening_ = true;
    return true;
}

bool AutoTune::Begin(::Loop loop, const AutoTuneOptions& o, std::string& error) {
    if (Running()) {
        error = "an experiment is already running";
        return false;
    }
    if (!CanStart(c_, loop, error)) return false;
    loop_ = loop;
    options_ = o;
    if (loop == ::Loop::DrawOff) options_.dStepPct = o.dDrawOffStepPct;
    const PidData& pid = *c_.LoopPid(loop);
    old_ = {pid.K_Prop, pid.K_Int, pid.K_Dif, pid.bAntiWindup, pid.dFilterT};
    bApplied_ = false;
    bSettling_ = true;
    bRefused_ = false;
    bRelayStarted_ = false;
    reason_.clear();
    iSettleTicks_ = 0;
    lead_.clear();
    held_.clear();
    heldAt_.clear();
    iHeldDir_ = 0;
    dNoise_ = 0.0;
    if (!bListening_) c_.AddTickListener(this);
    bListening_ = true;
    return true;
}

// The draw-off's experiment must not spoil the product: the column thermometer (the one that
// tells the cut) may leave where it stood when the relay started by at most twice the swing
// planned (three dead bands), and never by more than 1 K. Where it is the value regulated, it
// stands at the setpoint the relay swings about: the wait lets the relay start up to a quarter
// of the band away from it, which would leave the swing that much less room on one side.
std::string AutoTune::ColumnGuard(double tCol) {
    if (!bColumnRef_) {
        dColumnRef_ = c_.SlivMode == 3 ? tuner_.Settings().dSetpoint : tCol;
        bColumnRef_ = true;
        return {};
    }
    const double limit = std::min(1.0, 2.0 * 3.0 * tuner_.Settings().dHysteresis);
    if (std::fabs(tCol - dColumnRef_) <= limit) return {};
    return Text("the column thermometer left its %.2f degC by more than %.2f K", dColumnRef_,
                limit);
}

void AutoTune::Refuse(const std::string& reason, bool measured) {
    bSettling_ = false;
    bRefused_ = true;
    bMeasuredRefusal_ = measured;
    reason_ = reason;
}

// One tick of the wait: the regulator holds the loop; the readings near the setpoint are kept
// for the noise, those with the output held at a limit for the refusal.
void AutoTune::Settle(const TickRecord& r) {
    if (r.kind != TickRecord::Kind::Tick) return;
    ++iSettleTicks_;
    const bool heater = loop_ == ::Loop::Heater;
    const PidLog& log = heater ? c_.PidBakLog : c_.PidClapLog;
    const PidData* pid = c_.LoopPid(loop_);
    if (!pid) {
        Refuse("the loop's mode has no regulator");
        return;
    }
    const bool pressure = IsPressure(c_, loop_);
    const double unit = pressure ? std::fabs(c_.dAdcPBakMult) : 1.0;
    const double band = pressure ? options_.dBandCounts * unit : options_.dBandC;
    const double lo = std::max(0.0, pid->dOutLLim), hi = std::min(100.0, pid->dOutHLim);
    const char* what = heater ? "the heater" : "the draw-off";
    const bool inverse = pid->bOutInverse != 0;
    // Advice for an output that does not reach: a wider limit, or a setpoint that needs less.
    auto advice = [&](bool upper) {
        const bool lowerSetpoint = upper != inverse;
        return std::string(upper ? "raise the limit" : "lower the limit") + " or " +
               (lowerSetpoint ? "lower the setpoint" : "raise the setpoint");
    };

    // Held at a limit in the error's direction, and the value does not come: it never will.
    // Held over at least half of a minute, not on every tick: a derivative term kicks the output
    // off the limit on a thermometer's step.
    const int want = log.Delta > 0 ? 1 : log.Delta < 0 ? -1 : 0;  // more output or less
    // At the channel's own 0 % the process still moves (a tank cools): that is waited out.
    const bool atLimit = (want > 0 && log.Res >= hi - 1e-9) ||
                         (want < 0 && log.Res <= lo + 1e-9 && pid->dOutLLim > 0.0);
    if (want == 0 || want != iHeldDir_) held_.clear(), heldAt_.clear(), iHeldDir_ = want;
    held_.push_back(std::fabs(log.Delta));
    heldAt_.push_back(atLimit);
    if (static_cast<int>(held_.size()) > kLeadTicks)
        held_.erase(held_.begin()), heldAt_.erase(heldAt_.begin());
    const int heldTicks = static_cast<int>(std::count(heldAt_.begin(), heldAt_.end(), true));
    if (static_cast<int>(held_.size()) == kLeadTicks && heldTicks >= kLeadTicks / 2) {
        // The trend of the distance to the setpoint over that minute, per second, and over its
        // last half: a slow loop goes on away from the setpoint for a dead time and a lag after
        // its regulator turned (the minute's trend then still points away), and one that has
        // turned since is coming.
        auto comes = [&](int from) {
            const int n = kLeadTicks - from;
            double sx = 0, sy = 0, sxx = 0, sxy = 0;
            for (int i = from; i < kLeadTicks; ++i) {
                const double x = i * kMonitorPeriodMs / 1000.0;
                sx += x, sy += held_[i], sxx += x * x, sxy += x * held_[i];
            }
            const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
            const double togo = sy / n;
            return slope < 0 && togo / -slope <= 3600.0;
        };
        if (!comes(0) && !comes(kLeadTicks / 2)) {
            const bool upper = want > 0;
            Refuse(std::string(what) + " needs " + (upper ? "more" : "less") + " than its " +
                   (upper ? "upper" : "lower") + Text(" limit of %.4g %% here: ", upper ? hi : lo) +
                   advice(upper));
            return;
        }
    }

    const bool near = std::fabs(log.CuVal - log.SeVal) <= band / 4;
    if (!near) {
        lead_.clear();
        if (iSettleTicks_ * kMonitorPeriodMs / 1000.0 >= options_.iSettleLimitS)
            Refuse(Text("the value did not settle near its setpoint within %.0f min",
                        options_.iSettleLimitS / 60.0));
        return;
    }
    lead_.push_back(log.CuVal);
    if (static_cast<int>(lead_.size()) < kLeadTicks) return;

    // Settled: the noise, the dead band, the room for the relay's levels.
    dNoise_ = MeasureNoise(lead_.data(), static_cast<int>(lead_.size()));
    const double floor = pressure ? options_.dHysteresisCounts * unit
                         : heater ? options_.dHysteresisTankC
                                  : options_.dHysteresisC;
    const double factor = pressure ? options_.dNoiseFactorCounts : options_.dNoiseFactor;
    const double hysteresis = std::max(floor, factor * dNoise_);
    const double swing = options_.dAmplitudeFactor * factor * dNoise_;
    if (swing + hysteresis > 0.75 * band) {
        Refuse(
            Text("the noise (sd %.3g) needs a swing of at least %.3g, too near the edge "
                 "of the allowed band of +-%.3g: the value is too noisy to tune",
                 dNoise_, swing, band));
        return;
    }
    const double base = c_.dLoopOutMean[static_cast<int>(loop_)];
    const bool relayLevels = heater || c_.bBrezenhem;
    if (relayLevels) {
        // Only a limit set inside the channel's range leaves the relay no room: at the channel's
        // own 0 % the process still moves (a tank cools), and the levels follow it.
        const bool upperSet = pid->dOutHLim<100.0, lowerSet = pid->dOutLLim> 0.0;
        const double roomHi = upperSet ? hi - base : 100.0, roomLo = lowerSet ? base - lo : 100.0;
        if (std::min(roomHi, roomLo) < 0.25 * options_.dStepPct) {
            const bool upper = roomHi < roomLo;
            Refuse(std::string(what) + Text(" needs %.0f %% here and its ", base) +
                   (upper ? "upper" : "lower") + Text(" limit is %.4g %%: ", upper ? hi : lo) +
                   advice(upper));
            return;
        }
    }
    bSettling_ = false;
    std::string error;
    if (!StartRelay(loop_, options_, hysteresis, true, error)) Refuse(error);
}

void AutoTune::Abort(const std::string& reason) {
    if (bSettling_) {
        Refuse(reason, false);
        Finish();
        return;
    }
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
        const bool heater = loop_ == ::Loop::Heater;
        std::string why;
        if (r.bLinkHalt || r.bDataHalt)
            why = r.bLinkHalt ? "link halt" : "data halt";
        else if (!r.bMonitoring)
            why = "monitoring was switched off";
        else if (!(heater ? r.bBakEnable : r.bSlivEnable))
            why = "the loop was switched off";
        else if (!heater && tuner_.Running() && r.kind == TickRecord::Kind::Tick)
            why = ColumnGuard(r.TCol);
        if (!why.empty()) {
            if (bSettling_)
                Refuse(why, false);
            else
                tuner_.Abort(why);
        } else if (bSettling_) {
            Settle(r);
        }
    }
    if (!Running()) {
        // Once: an abort from another listener of this very record has finished it already.
        if (bListening_) Finish();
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
    pid->bAntiWindup = p.bAntiWindup;
    pid->dFilterT = p.dFilterT;
    bApplied_ = true;
    return true;
}
