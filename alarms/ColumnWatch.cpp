#include "alarms/ColumnWatch.h"

#include <algorithm>
#include <cmath>

namespace {

// Both vapour thermometers this hot: the column is at the boil (below it nothing is watched).
constexpr double kHotC = 50.0;
// The top held within half the rise this long, the column at or above it: watched from then on.
constexpr double kArmS = 30.0;
constexpr double kArmSmoothS = 10.0;
// The column this far over its held temperature is being stripped (the tails, or the cooling
// lost): its top comes up to it by itself, within tens of minutes, so there the top must rise
// twice as fast to count (a lost cooling brings it up within a few).
constexpr double kStrippedK = 3.0;
// The column's held temperature follows it within an hour while it stays within 1 K: the air
// pressure moves every boiling point that slowly.
constexpr double kColFollowS = 3600.0;
// Flooding: the noise over half a minute, the pressure's and the power's smoothing (the power
// also through the vapour path's own lag, so a step of the power is not a flood), and how
// slowly the usual figures follow.
constexpr double kNoiseS = 30.0;
constexpr double kSmoothS = 30.0;
constexpr double kPowerLagS = 100.0;
constexpr double kUsualS = 1800.0;

double Follow(double v, double to, double dt, double tau) {
    return v + (to - v) * std::min(1.0, dt / tau);
}

}  // namespace

bool CoolingWatch::Step(const TickRecord& r, double dt, const ColumnWatchSettings& s,
                        double deadband) {
    if (!(r.TDef >= kHotC && r.TCol >= kHotC)) {
        bArmed_ = bCondition_ = false;
        dSteadyS_ = 0.0;
        return false;
    }
    // The top smoothed over some ticks for its steadiness (a noisy thermometer holds too).
    dTopSmooth_ =
        dSteadyS_ <= 0.0 && !bArmed_ ? r.TDef : Follow(dTopSmooth_, r.TDef, dt, kArmSmoothS);
    if (!bArmed_) {
        const double top = dTopSmooth_;
        const double lo = std::min(dSteadyMin_, top), hi = std::max(dSteadyMax_, top);
        if (dSteadyS_ <= 0.0 || hi - lo > s.dCoolRiseK / 2.0) {
            dSteadyMin_ = dSteadyMax_ = top;
            dSteadyS_ = 1e-9;
        } else {
            dSteadyMin_ = lo;
            dSteadyMax_ = hi;
            dSteadyS_ += dt;
        }
        if (dSteadyS_ >= kArmS && r.TCol >= r.TDef - s.dCoolBandK) {
            bArmed_ = true;
            dTopFast_ = (dSteadyMin_ + dSteadyMax_) / 2.0;
            dColRef_ = r.TCol;
        }
        dLimit_ = r.TCol - s.dCoolBandK;
        return false;
    }
    const bool stripped = r.TCol >= dColRef_ + kStrippedK;
    if (std::fabs(r.TCol - dColRef_) < 1.0) dColRef_ = Follow(dColRef_, r.TCol, dt, kColFollowS);
    dLimit_ = r.TCol - s.dCoolBandK;
    if (bCondition_) {
        // Present until the top is clearly below the column again.
        bCondition_ = r.TDef >= dLimit_ - deadband;
    } else {
        const bool risen = r.TDef >= dTopFast_ + (stripped ? 2.0 : 1.0) * s.dCoolRiseK;
        bCondition_ = risen && r.TDef >= dLimit_;
    }
    dTopFast_ = Follow(dTopFast_, r.TDef, dt, s.dCoolFollowS);
    return bCondition_;
}

double FloodWatch::Noise() const { return std::sqrt(dMs_); }
double FloodWatch::UsualNoise() const { return std::sqrt(dUsualMs_); }
double FloodWatch::UsualPressure() const { return dRatio_ * std::pow(std::max(0.0, dPow_), 1.5); }

bool FloodWatch::Step(const TickRecord& r, double dt, const ColumnWatchSettings& s) {
    if (!bPrev_) {
        bPrev_ = true;
        dPrevP_ = dP_ = r.PBak;
        dPow_ = r.PowBak;
        dLagPow_ = r.PowBak;
        return bCondition_ = false;
    }
    const double d = r.PBak - dPrevP_;
    dPrevP_ = r.PBak;
    // One jump (a step of the load) is no noise: a tick's change counts up to five usual ones.
    const double d2 = Learnt() ? std::min(d * d, 25.0 * dUsualMs_) : d * d;
    dMs_ = Follow(dMs_, d2, dt, kNoiseS);
    dP_ = Follow(dP_, r.PBak, dt, kSmoothS);
    dLagPow_ = Follow(dLagPow_, r.PowBak, dt, kPowerLagS);
    dPow_ = Follow(dPow_, dLagPow_, dt, kSmoothS);
    // At the boil the pressure stands well above its noise, with the heater on.
    const bool boiling = r.PowBak > 0 && dP_ > 10.0 * std::sqrt(dMs_) && dPow_ >= 10.0;
    if (!boiling) {
        dLearntS_ = 0.0;
        return bCondition_ = false;
    }
    const double ratio = dP_ / std::pow(dPow_, 1.5);
    if (dLearntS_ <= 0.0) {
        dUsualMs_ = dMs_;
        dRatio_ = ratio;
    }
    dLearntS_ += dt;
    if (!Learnt()) {
        // The first minutes learn faster: the usual figures are those of this boil.
        dUsualMs_ = Follow(dUsualMs_, dMs_, dt, kLearnS / 4.0);
        dRatio_ = Follow(dRatio_, ratio, dt, kLearnS / 4.0);
        return bCondition_ = false;
    }
    const double noise = Noise(), usual = UsualNoise(), expected = UsualPressure();
    if (bCondition_)
        bCondition_ = noise >= s.dFloodGoneFactor * usual ||
                      dP_ >= (1.0 + s.dFloodGonePct / 100.0) * expected;
    else
        bCondition_ = noise >= s.dFloodNoiseFactor * usual ||
                      dP_ >= (1.0 + s.dFloodPressPct / 100.0) * expected;
    if (!bCondition_) {
        dUsualMs_ = Follow(dUsualMs_, dMs_, dt, kUsualS);
        dRatio_ = Follow(dRatio_, ratio, dt, kUsualS);
    }
    return bCondition_;
}
