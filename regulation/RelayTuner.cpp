#include "regulation/RelayTuner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

double RoundSignificant4(double v) {
    if (!(v != 0.0) || !std::isfinite(v)) return v;
    const int e = static_cast<int>(std::floor(std::log10(std::fabs(v))));
    const double scale = std::pow(10.0, 3 - e);
    double r = std::round(v * scale) / scale;
    // Through text, so that the stored value is the shortest double of those 4 digits.
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", r);
    return std::strtod(text, nullptr);
}

double RelayUltimateGain(double d, double a, double eps, double peak) {
    if (!(a > 0)) return 0.0;
    const double ratio = std::clamp(eps / std::max(a, peak), 0.0, 0.9);
    return 4.0 * d / (std::numbers::pi * a * std::sqrt(1.0 - ratio * ratio));
}

PidCoefficients ZieglerNicholsPi(double ku, double tuS, double tickS) {
    PidCoefficients c;
    if (!(ku > 0) || !(tuS > 0) || !(tickS > 0)) return c;
    c.K_Prop = 0.45 * ku;
    c.K_Int = c.K_Prop * tickS / (tuS / 1.2);
    return c;
}

PidCoefficients ShortIntegralPi(double ku, double tuS, double tickS) {
    PidCoefficients c;
    if (!(ku > 0) || !(tuS > 0) || !(tickS > 0)) return c;
    c.K_Prop = 0.45 * ku;
    c.K_Int = c.K_Prop * tickS / (tuS / 2.0);
    return c;
}

ProcessModel RelayModel(double d, double a, double eps, double peak, double tuS, double deadS,
                        bool integrating) {
    ProcessModel m;
    if (!(d > 0) || !(a > 0) || !(tuS > 0) || !(deadS > 0)) return m;
    const double w = 2.0 * std::numbers::pi / tuS;
    const double ratio = std::clamp(eps / std::max(a, peak), 0.0, 0.9);
    const double lagPhase = std::numbers::pi - std::asin(ratio) - w * deadS;
    const double maxLag = 20.0, minLag = 0.05;
    const double wt = integrating || lagPhase >= std::atan(maxLag)
                          ? maxLag
                          : std::tan(std::max(minLag, lagPhase));
    m.L = deadS;
    m.T = wt / w;
    m.K = std::numbers::pi * a / (4.0 * d) * std::hypot(1.0, wt);
    return m;
}

PidCoefficients AmigoPi(const ProcessModel& m, double tickS) {
    PidCoefficients c;
    if (!m.Valid() || !(tickS > 0)) return c;
    const double L = m.L, T = m.T;
    c.K_Prop = (0.15 + (0.35 - L * T / ((L + T) * (L + T))) * T / L) / m.K;
    const double ti = 0.35 * L + 13.0 * L * T * T / (T * T + 12.0 * L * T + 7.0 * L * L);
    c.K_Int = c.K_Prop * tickS / ti;
    return c;
}

PidCoefficients SimcPi(const ProcessModel& m, double tickS) {
    PidCoefficients c;
    if (!m.Valid() || !(tickS > 0)) return c;
    const double tauC = m.L;
    c.K_Prop = m.T / (m.K * (tauC + m.L));
    c.K_Int = c.K_Prop * tickS / std::min(m.T, 4.0 * (tauC + m.L));
    return c;
}

PidCoefficients NoiseBoundedPi(const PidCoefficients& c, const ProcessModel& m, double noise,
                               double outputNoisePct, double tickS, double integralFactor) {
    if (!m.Valid() || !(noise > 0) || !(outputNoisePct > 0) || !(c.K_Prop > 0) || !(c.K_Int > 0) ||
        !(tickS > 0))
        return c;
    const double kMax = outputNoisePct / noise;
    if (c.K_Prop <= kMax) return c;
    PidCoefficients b = c;
    // The closed loop's time scale at that gain, T / (K Kc): the integral no faster than the
    // factor times it.
    const double ti =
        std::max(c.K_Prop * tickS / c.K_Int, std::max(0.0, integralFactor) * m.T / (m.K * kMax));
    b.K_Prop = kMax;
    b.K_Int = kMax * tickS / ti;
    return b;
}

double NoiseAboutSlope(const double* v, int n, int half) {
    const int width = 2 * half + 1;
    if (half < 0 || n < width + 2) return 0.0;
    double sum2 = 0.0;
    int count = 0;
    // Difference j (v[j + 1] - v[j]) about the mean of the differences j - half .. j + half.
    for (int j = half; j + half + 1 < n; ++j, ++count) {
        const double r = (v[j + 1] - v[j]) - (v[j + half + 1] - v[j - half]) / width;
        sum2 += r * r;
    }
    // Of independent readings: a difference has twice the variance of one, the window's mean
    // (two readings, the others cancel) 2 / width^2 of it more, uncorrelated with the difference.
    return std::sqrt(sum2 / count / (1.0 + 1.0 / (width * width)) / 2.0);
}

namespace {
const struct {
    TuneRule rule;
    const char* name;
} kRuleNames[] = {
    {TuneRule::LoopDefault, "default"},
    {TuneRule::TyreusLuyben, "tyreus-luyben"},
    {TuneRule::ZieglerNichols, "ziegler-nichols"},
    {TuneRule::Amigo, "amigo"},
    {TuneRule::Simc, "simc"},
    {TuneRule::ShortIntegral, "short-integral"},
};
}  // namespace

const char* TuneRuleName(TuneRule rule) {
    for (const auto& r : kRuleNames)
        if (r.rule == rule) return r.name;
    return "default";
}

bool ParseTuneRule(const std::string& name, TuneRule& rule) {
    for (const auto& r : kRuleNames)
        if (name == r.name) {
            rule = r.rule;
            return true;
        }
    return false;
}

PidCoefficients RelayTuner::Proposed(bool zieglerNichols) const {
    return ProposedBy(zieglerNichols ? TuneRule::ZieglerNichols : TuneRule::TyreusLuyben);
}

PidCoefficients RelayTuner::ProposedBy(TuneRule rule) const {
    const bool modelRule = rule == TuneRule::Amigo || rule == TuneRule::Simc;
    // The model rules see the measurement filter proposed as more dead time.
    ProcessModel m = model_;
    double filterT = 0.0;
    const bool noise = modelRule && m.Valid() && s_.dNoise > 0.0;
    if (noise && s_.dFilterDeadTimes > 0.0) {
        filterT = RoundSignificant4(s_.dFilterDeadTimes * m.L / s_.dTickS);
        m.L += filterT * s_.dTickS;
    }
    PidCoefficients c = rule == TuneRule::ZieglerNichols  ? ZieglerNicholsPi(dKu_, TuS(), s_.dTickS)
                        : rule == TuneRule::ShortIntegral ? ShortIntegralPi(dKu_, TuS(), s_.dTickS)
                        : rule == TuneRule::Amigo         ? AmigoPi(m, s_.dTickS)
                        : rule == TuneRule::Simc          ? SimcPi(m, s_.dTickS)
                                                          : TyreusLuybenPi(dKu_, TuS(), s_.dTickS);
    if (noise && s_.dOutputNoisePct > 0.0)
        c = NoiseBoundedPi(c, m, BoundNoise(), s_.dOutputNoisePct, s_.dTickS,
                           s_.dNoiseIntegralFactor);
    c.K_Prop = RoundSignificant4(c.K_Prop);
    c.K_Int = RoundSignificant4(c.K_Int);
    c.K_Dif = RoundSignificant4(c.K_Dif);
    c.bAntiWindup = 1;
    c.dFilterT = filterT;
    return c;
}

bool RelayTuner::Start(const RelaySettings& settings) {
    if (!(settings.dHigh > settings.dLow)) return false;
    s_ = settings;
    state_ = State::Running;
    abortReason_.clear();
    iTicks_ = 0;
    iLastSwitch_ = 0;
    iLastShift_ = 0;
    switches_.clear();
    shifts_.clear();
    values_.clear();
    outputs_.clear();
    dMeanOutput_ = 0.0;
    dKu_ = dTuTicks_ = dAmplitude_ = 0.0;
    dDeadTicks_ = 0.0;
    dRelayNoise_ = 0.0;
    model_ = ProcessModel();
    iCountFrom_ = 0;
    iSmall_ = 0;
    dSwingAtGrowth_ = 0.0;
    return true;
}

void RelayTuner::Abort(const std::string& reason) {
    if (state_ != State::Running) return;
    state_ = State::Aborted;
    abortReason_ = reason;
}

// Noise near a crossing must not flip the relay back at once: a switch holds for at least a
// third of the shortest half-period seen (3 ticks until two have been seen). A half-period in
// which the levels had to be moved (they did not bring a crossing) measures the wait, not the
// process, and is not counted: counted, a wait of half an hour held the next level for ten
// minutes and drove the value out of its band.
int RelayTuner::MinDwell() const {
    int shortest = 0;
    std::size_t shift = 0;
    for (std::size_t i = 2; i < switches_.size(); ++i) {
        while (shift < shifts_.size() && shifts_[shift] <= switches_[i - 1]) ++shift;
        if (shift < shifts_.size() && shifts_[shift] < switches_[i]) continue;
        const int half = switches_[i] - switches_[i - 1];
        shortest = shortest ? std::min(shortest, half) : half;
    }
    return std::max(3, shortest / 3);
}

// 5 minutes, or three times the longest half-period seen.
int RelayTuner::StuckTicks() const {
    int longest = 0;
    for (std::size_t i = 1; i < switches_.size(); ++i)
        longest = std::max(longest, switches_[i] - switches_[i - 1]);
    return std::max(static_cast<int>(300.0 / s_.dTickS), 3 * longest);
}

double RelayTuner::Step(double value) {
    if (state_ != State::Running) return dOut_;
    ++iTicks_;
    const double delta = s_.bOutInverse ? value - s_.dSetpoint : s_.dSetpoint - value;
    if (!(std::fabs(value - s_.dSetpoint) <= s_.dBand)) {
        Abort("the value left the setpoint band");
        return dOut_;
    }
    if (iTicks_ == 1) bHigh_ = delta >= 0;
    values_.push_back(value);
    // A value beyond half its band is no noise near a crossing: the dwell does not hold it.
    const bool dwellOver = switches_.empty() || iTicks_ - iLastSwitch_ >= MinDwell() ||
                           std::fabs(value - s_.dSetpoint) > 0.5 * s_.dBand;
    if (dwellOver && ((bHigh_ && delta < -s_.dHysteresis) || (!bHigh_ && delta > s_.dHysteresis))) {
        bHigh_ = !bHigh_;
        OnSwitch();
    }
    // Levels that do not bracket the output the process needs never bring a crossing: after a
    // long wait on one level in which the value came no closer to the setpoint, the levels move
    // by a step towards it (only when they follow the process, and only when the level in force
    // can go further: a tank that cools at the heater's 0 % just takes its time).
    // The value's farthest point from the setpoint since the wait began, smoothed over 11 ticks
    // (a thermometer's steps and the noise make no turn): a slow column goes on away from the
    // setpoint for minutes after a switch, and one that has turned and come back by more than
    // half the dead band is on its way to the crossing, not stuck (moved then, the levels left
    // the valve below what the column needs and the next half-period took most of an hour).
    const int smoothN = std::min<int>(11, static_cast<int>(values_.size()));
    double smooth = 0.0;
    for (int i = 0; i < smoothN; ++i) smooth += values_[values_.size() - 1 - i] / smoothN;
    const double away = s_.bOutInverse ? smooth - s_.dSetpoint : s_.dSetpoint - smooth;
    if (iTicks_ == 1) dStuckRef_ = std::fabs(delta), dFar_ = 0.0;
    // Away in the direction the level in force pushes against.
    dFar_ = std::max(dFar_, bHigh_ ? away : -away);
    const bool comingBack = (bHigh_ ? away : -away) < dFar_ - 0.5 * s_.dHysteresis;
    const bool canGoFurther = bHigh_ ? s_.dHigh < s_.dOutHi : s_.dLow > s_.dOutLo;
    if (s_.dStep > 0 && iTicks_ - iLastShift_ >= StuckTicks() &&
        iTicks_ - iLastSwitch_ >= StuckTicks()) {
        if (canGoFurther && !comingBack && std::fabs(delta) > dStuckRef_ - s_.dHysteresis) {
            PidData limits;
            limits.dOutLLim = s_.dOutLo;
            limits.dOutHLim = s_.dOutHi;
            const double base = 0.5 * (s_.dLow + s_.dHigh) + (bHigh_ ? s_.dStep : -s_.dStep);
            double lo, hi;
            RelayLevels(base, s_.dStep, limits, lo, hi);
            if (hi > lo) s_.dLow = lo, s_.dHigh = hi, shifts_.push_back(iTicks_);
        }
        iLastShift_ = iTicks_;
        dStuckRef_ = std::fabs(delta);
        dFar_ = bHigh_ ? away : -away;
    }
    dOut_ = bHigh_ ? s_.dHigh : s_.dLow;
    outputs_.push_back(dOut_);
    // Once the process has shown its half-periods, a long time without a crossing (the levels
    // moved and still nothing) is no oscillation to wait for.
    if (state_ == State::Running && switches_.size() >= 3 &&
        iTicks_ - iLastSwitch_ >= kStuckWaits * StuckTicks()) {
        char why[160];
        std::snprintf(why, sizeof why,
                      "no crossing for %.0f min (the half-periods were up to %.0f s)",
                      (iTicks_ - iLastSwitch_) * s_.dTickS / 60.0, StuckTicks() / 3.0 * s_.dTickS);
        Abort(why);
    }
    if (state_ == State::Running && iTicks_ >= s_.iTimeLimitTicks) Abort("the time limit");
    return dOut_;
}

double RelayTuner::HarmonicAmplitude(int from, int to) const {
    const int n = to - from;
    if (n < 2) return 0.0;
    double mean = 0.0;
    for (int i = from; i < to; ++i) mean += values_[i];
    mean /= n;
    double c = 0.0, s = 0.0;
    for (int i = from; i < to; ++i) {
        const double phase = 2.0 * std::numbers::pi * (i - from) / n;
        c += (values_[i] - mean) * std::cos(phase);
        s += (values_[i] - mean) * std::sin(phase);
    }
    return 2.0 / n * std::hypot(c, s);
}

double RelayTuner::PeakAmplitude(int from, int to) const {
    if (to - from < 5) return 0.0;
    double lo = 0, hi = 0;
    for (int i = from + 2; i < to - 2; ++i) {
        double m = 0;
        for (int j = i - 2; j <= i + 2; ++j) m += values_[j] / 5.0;
        if (i == from + 2 || m < lo) lo = m;
        if (i == from + 2 || m > hi) hi = m;
    }
    return 0.5 * (hi - lo);
}

// The value's turn is its farthest point from the setpoint between two switches, on the value
// smoothed over a window of a twentieth of the half-period (at least 5 ticks), centred so that
// the smoothing does not move the turn. The output decided on the switch's value acts from the
// next tick: a sampled loop holds it half a tick on average, counted in.
double RelayTuner::TurnTicks(int end) const {
    const int from = switches_[end - 1] - 1, to = switches_[end] - 1;
    const int half = std::max(2, (to - from) / 40);
    const int n = static_cast<int>(values_.size());
    std::vector<double> dist;
    for (int i = from; i < to; ++i) {
        double m = 0;
        int k = 0;
        for (int j = std::max(0, i - half); j <= std::min(n - 1, i + half); ++j)
            m += values_[j], ++k;
        dist.push_back(std::fabs(m / k - s_.dSetpoint));
    }
    if (dist.empty()) return 0.5;
    // A thermometer's steps flatten the top: the middle of what lies within 2 % of the farthest.
    const double far = *std::max_element(dist.begin(), dist.end());
    int first = -1, last = 0;
    for (int i = 0; i < static_cast<int>(dist.size()); ++i)
        if (dist[i] >= 0.98 * far) last = i, first = first < 0 ? i : first;
    return 0.5 * (first + last) + 0.5;
}

void RelayTuner::OnSwitch() {
    iLastSwitch_ = iTicks_;
    dStuckRef_ = s_.dHysteresis;  // just crossed: the band's edge
    dFar_ = -s_.dHysteresis;
    switches_.push_back(iTicks_);
    const int k = int(switches_.size()) - 1;
    // One oscillation: from the switch two before `end` to `end`. The half-period before the
    // first switch starts from the base level, a transient, and is never used.
    auto oscillation = [&](int end, double& periodTicks, double& amplitude) {
        periodTicks = switches_[end] - switches_[end - 2];
        // values_[i] was measured on tick i + 1; the switch ticks end their periods.
        amplitude = HarmonicAmplitude(switches_[end - 2] - 1, switches_[end] - 1);
    };
    if (k < 2) return;
    const double d = 0.5 * (s_.dHigh - s_.dLow);
    double period, amplitude;
    oscillation(k, period, amplitude);
    // The output of this tick is not yet in outputs_: the periods end on the tick before.
    auto meanOutput = [&](int fromSwitch, int toSwitch) {
        double sum = 0.0;
        const int from = switches_[fromSwitch] - 1, to = switches_[toSwitch] - 1;
        for (int i = from; i < to; ++i) sum += outputs_[i];
        return sum / std::max(1, to - from);
    };
    const double lastLow = s_.dLow, lastHigh = s_.dHigh;
    if (s_.dStep > 0) {
        PidData limits;
        limits.dOutLLim = s_.dOutLo;
        limits.dOutHLim = s_.dOutHi;
        double lo, hi;
        RelayLevels(meanOutput(k - 2, k), s_.dStep, limits, lo, hi);
        if (hi > lo) s_.dLow = lo, s_.dHigh = hi;
    }
    dTuTicks_ = period;
    dAmplitude_ = amplitude;
    const double peak = PeakAmplitude(switches_[k - 2] - 1, switches_[k] - 1);
    dKu_ = RelayUltimateGain(d, amplitude, s_.dHysteresis, peak);
    // Too small a swing for the noise: a larger step (within the limits), and the oscillations
    // count again from here; at the largest step, the experiment cannot measure the loop. The
    // swing is half the peak-to-peak of the value smoothed over 5 ticks.
    // Oscillations that already agree stand, however small.
    auto agreeing = [&] {
        if (k - iCountFrom_ < 2 * kOscillations) return false;
        double pp[kOscillations], aa[kOscillations], pm = 0, am = 0;
        for (int i = 0; i < kOscillations; ++i)
            oscillation(k - 2 * i, pp[i], aa[i]), pm += pp[i] / kOscillations,
                aa[i] = aa[i], am += aa[i] / kOscillations;
        for (int i = 0; i < kOscillations; ++i)
            if (!(std::fabs(pp[i] - pm) <= kAgreement * pm) ||
                !(std::fabs(aa[i] - am) <= kAgreement * am))
                return false;
        return true;
    };
    const double swing = k - iCountFrom_ >= 2 && s_.dMinAmplitude > 0 ? peak : 0.0;
    if (s_.dMinAmplitude > 0 && s_.dStep > 0 && k - iCountFrom_ >= 2 && swing > 0 &&
        swing < s_.dMinAmplitude && !agreeing()) {
        // A larger step that did not grow the swing by a quarter will not: a level clipped at
        // the channel's end (a tank at 0 % cools at its own pace) sets it. The step stays.
        if (dSwingAtGrowth_ > 0 && swing < 1.25 * dSwingAtGrowth_) s_.dStepMax = s_.dStep;
        if (s_.dStep < s_.dStepMax - 1e-9) {
            const double step = std::min(s_.dStepMax, s_.dStep * 1.5 * s_.dMinAmplitude / swing);
            PidData limits;
            limits.dOutLLim = s_.dOutLo;
            limits.dOutHLim = s_.dOutHi;
            double lo, hi;
            RelayLevels(meanOutput(k - 2, k), step, limits, lo, hi);
            // A level held at its limit does not grow the swing: the step stays.
            if (hi - lo > 1.1 * (s_.dHigh - s_.dLow)) {
                dSwingAtGrowth_ = swing;
                s_.dStep = step;
                s_.dLow = lo, s_.dHigh = hi;
                iCountFrom_ = k;
                return;
            }
            s_.dStepMax = s_.dStep;
        }
        // At the largest step a swing of half the aim still measures (the dead band then two
        // thirds of it: the correction above is 34 %); below that it ends.
        // Two oscillations in a row: one short swing of a noisy loop is no verdict.
        iSmall_ = swing < 0.5 * s_.dMinAmplitude ? iSmall_ + 1 : 0;
        if (k - iCountFrom_ >= 4 && iSmall_ >= 3) {
            char why[200];
            std::snprintf(why, sizeof why,
                          "the oscillation (amplitude %.3g) stays below the %.3g the noise needs "
                          "at the largest step the output limits allow (%.3g %%)",
                          swing, 0.5 * s_.dMinAmplitude, s_.dStep);
            Abort(why);
            return;
        }
    }
    if (k - iCountFrom_ < 2 * kOscillations) return;
    double p[kOscillations], a[kOscillations];
    for (int i = 0; i < kOscillations; ++i) oscillation(k - 2 * i, p[i], a[i]);
    auto agree = [](const double* v) {
        double mean = 0;
        for (int i = 0; i < kOscillations; ++i) mean += v[i] / kOscillations;
        if (!(mean > 0)) return false;
        for (int i = 0; i < kOscillations; ++i)
            if (std::fabs(v[i] - mean) > kAgreement * mean) return false;
        return true;
    };
    double ps = 0, as = 0;
    int used = kOscillations;
    if (!agree(p) || !agree(a)) {
        if (k - iCountFrom_ < 2 * (kOscillations + kExtraOscillations)) return;
        // A noisy loop whose oscillations scatter about steady means: the mean of twice as many
        // oscillations, when each is within twice the agreement of it; else nothing to measure.
        constexpr int n = 2 * kOscillations;
        double pn[n], an[n], pm = 0, am = 0;
        for (int i = 0; i < n; ++i)
            oscillation(k - 2 * i, pn[i], an[i]), pm += pn[i] / n, am += an[i] / n;
        bool steady = pm > 0 && am > 0;
        double lo = pn[0], hi = pn[0];
        for (int i = 0; i < n; ++i) {
            lo = std::min(lo, pn[i]), hi = std::max(hi, pn[i]);
            steady = steady && std::fabs(pn[i] - pm) <= 2 * kAgreement * pm &&
                     std::fabs(an[i] - am) <= 2 * kAgreement * am;
        }
        if (!steady) {
            char why[160];
            std::snprintf(why, sizeof why,
                          "the oscillations do not agree after %d half-periods (periods %.0f to "
                          "%.0f s)",
                          k, lo * s_.dTickS, hi * s_.dTickS);
            Abort(why);
            return;
        }
        ps = pm * kOscillations, as = am * kOscillations;
        used = n;
    } else {
        for (int i = 0; i < kOscillations; ++i) ps += p[i], as += a[i];
    }
    dTuTicks_ = ps / kOscillations;
    dAmplitude_ = as / kOscillations;
    double peaks = 0.0;
    for (int i = 0; i < used; ++i)
        peaks += PeakAmplitude(switches_[k - 2 * i - 2] - 1, switches_[k - 2 * i] - 1) / used;
    dKu_ = RelayUltimateGain(d, dAmplitude_, s_.dHysteresis, peaks);
    dMeanOutput_ = meanOutput(k - 2 * used, k);
    double turn = 0.0;
    for (int i = 0; i < 2 * used; ++i) turn += TurnTicks(k - i) / (2 * used);
    dDeadTicks_ = turn;
    model_ =
        RelayModel(d, dAmplitude_, s_.dHysteresis, peaks, TuS(), DeadTimeS(), s_.bIntegrating != 0);
    std::vector<double> all = s_.leadValues;
    all.insert(all.end(), values_.begin(), values_.end());
    dRelayNoise_ = NoiseAboutSlope(all.data(), static_cast<int>(all.size()));
    // The result stands on the levels it was measured with.
    s_.dLow = lastLow;
    s_.dHigh = lastHigh;
    state_ = State::Done;
}
