#include "regulation/RelayTuner.h"

#include <algorithm>
#include <cmath>
#include <numbers>

void RelayLevels(double base, double step, const PidData& pid, double& low, double& high) {
    const double lo = std::max(0.0, pid.dOutLLim), hi = std::min(100.0, pid.dOutHLim);
    step = std::clamp(step, 0.0, 100.0);
    low = std::clamp(base - step, lo, std::max(lo, hi));
    high = std::clamp(base + step, lo, std::max(lo, hi));
}

PidCoefficients TyreusLuybenPi(double ku, double tuS, double tickS) {
    PidCoefficients c;
    if (!(ku > 0) || !(tuS > 0) || !(tickS > 0)) return c;
    c.K_Prop = ku / 3.2;
    c.K_Int = c.K_Prop * tickS / (2.2 * tuS);
    return c;
}

PidCoefficients TyreusLuybenPid(double ku, double tuS, double tickS) {
    PidCoefficients c;
    if (!(ku > 0) || !(tuS > 0) || !(tickS > 0)) return c;
    c.K_Prop = ku / 2.2;
    c.K_Int = c.K_Prop * tickS / (2.2 * tuS);
    c.K_Dif = c.K_Prop * (tuS / 6.3) / tickS;
    return c;
}

bool RelayTuner::Start(const RelaySettings& settings) {
    if (!(settings.dHigh > settings.dLow)) return false;
    s_ = settings;
    state_ = State::Running;
    abortReason_.clear();
    iTicks_ = 0;
    iLastSwitch_ = 0;
    switches_.clear();
    halfMin_.clear();
    halfMax_.clear();
    dKu_ = dTuTicks_ = dAmplitude_ = 0.0;
    return true;
}

void RelayTuner::Abort(const std::string& reason) {
    if (state_ != State::Running) return;
    state_ = State::Aborted;
    abortReason_ = reason;
}

// Noise near a crossing must not flip the relay back at once: a switch holds for at least a
// third of the shortest half-period seen (3 ticks until two have been seen).
int RelayTuner::MinDwell() const {
    if (switches_.size() < 3) return 3;
    int shortest = switches_[2] - switches_[1];
    for (std::size_t i = 2; i < switches_.size(); ++i)
        shortest = std::min(shortest, switches_[i] - switches_[i - 1]);
    return std::max(3, shortest / 3);
}

double RelayTuner::Step(double value) {
    if (state_ != State::Running) return dOut_;
    ++iTicks_;
    const double delta = s_.bOutInverse ? value - s_.dSetpoint : s_.dSetpoint - value;
    if (!(std::fabs(value - s_.dSetpoint) <= s_.dBand)) {
        Abort("the value left the setpoint band");
        return dOut_;
    }
    if (iTicks_ == 1) {
        bHigh_ = delta >= 0;
        dRunMin_ = dRunMax_ = value;
    }
    dRunMin_ = std::min(dRunMin_, value);
    dRunMax_ = std::max(dRunMax_, value);
    const bool dwellOver = switches_.empty() || iTicks_ - iLastSwitch_ >= MinDwell();
    if (dwellOver && ((bHigh_ && delta < -s_.dHysteresis) || (!bHigh_ && delta > s_.dHysteresis))) {
        bHigh_ = !bHigh_;
        OnSwitch();
        dRunMin_ = dRunMax_ = value;
    }
    dOut_ = bHigh_ ? s_.dHigh : s_.dLow;
    if (state_ == State::Running && iTicks_ >= s_.iTimeLimitTicks) Abort("the time limit");
    return dOut_;
}

void RelayTuner::OnSwitch() {
    iLastSwitch_ = iTicks_;
    switches_.push_back(iTicks_);
    halfMin_.push_back(dRunMin_);
    halfMax_.push_back(dRunMax_);
    const int k = int(switches_.size()) - 1;
    // The half-period before the first switch starts from the base level: a transient.
    auto oscillation = [&](int end, double& periodTicks, double& amplitude) {
        periodTicks = switches_[end] - switches_[end - 2];
        const double hi = std::max(halfMax_[end], halfMax_[end - 1]);
        const double lo = std::min(halfMin_[end], halfMin_[end - 1]);
        amplitude = 0.5 * (hi - lo);
    };
    if (k < 2) return;
    const double d = 0.5 * (s_.dHigh - s_.dLow);
    double period, amplitude;
    oscillation(k, period, amplitude);
    dTuTicks_ = period;
    dAmplitude_ = amplitude;
    dKu_ = amplitude > 0 ? 4.0 * d / (std::numbers::pi * amplitude) : 0.0;
    if (k < 2 * kOscillations) return;
    double p[kOscillations], a[kOscillations];
    for (int i = 0; i < kOscillations; ++i) oscillation(k - 2 * i, p[i], a[i]);
    auto agree = [](const double* v) {
        double lo = v[0], hi = v[0], sum = 0;
        for (int i = 0; i < kOscillations; ++i) {
            lo = std::min(lo, v[i]);
            hi = std::max(hi, v[i]);
            sum += v[i];
        }
        const double mean = sum / kOscillations;
        return mean > 0 && (hi - lo) <= kAgreement * mean;
    };
    if (!agree(p) || !agree(a)) return;
    double ps = 0, as = 0;
    for (int i = 0; i < kOscillations; ++i) ps += p[i], as += a[i];
    dTuTicks_ = ps / kOscillations;
    dAmplitude_ = as / kOscillations;
    dKu_ = 4.0 * d / (std::numbers::pi * dAmplitude_);
    state_ = State::Done;
}
