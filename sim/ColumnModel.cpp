#include "sim/ColumnModel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMolarEthanol = 0.04607;   // kg/mol
constexpr double kMolarWater = 0.018015;    // kg/mol
constexpr double kRhoEthanol = 0.789;       // kg/L at 20 degC
constexpr double kRhoWater = 0.998;         // kg/L at 20 degC
constexpr double kCpEthanol = 2440.0;       // J/(kg K)
constexpr double kCpWater = 4186.0;         // J/(kg K)
constexpr double kLatentEthanol = 38560.0;  // J/mol at the boiling point
constexpr double kLatentWater = 40650.0;    // J/mol at the boiling point
constexpr double kXAzeotrope = 0.8943;      // ethanol mole fraction of the azeotrope
constexpr double kFullReflux = 1e9;

// Ethanol-water at 1 atm: liquid mole fraction, vapour mole fraction, bubble point.
struct VlePoint {
    double x, y, t;
};
constexpr VlePoint kVle[] = {
    {0.0000, 0.0000, 100.0}, {0.0190, 0.1700, 95.5},  {0.0721, 0.3891, 89.0},
    {0.0966, 0.4375, 86.7},  {0.1238, 0.4704, 85.3},  {0.1661, 0.5089, 84.1},
    {0.2337, 0.5445, 82.7},  {0.2608, 0.5580, 82.3},  {0.3273, 0.5826, 81.5},
    {0.3965, 0.6122, 80.7},  {0.5079, 0.6564, 79.8},  {0.5732, 0.6841, 79.3},
    {0.6763, 0.7385, 78.74}, {0.7472, 0.7815, 78.41}, {kXAzeotrope, kXAzeotrope, 78.2},
    {1.0000, 1.0000, 78.3},
};

// Linear interpolation in the table from column `from` to column `to`.
double Interpolate(double v, double VlePoint::*from, double VlePoint::*to) {
    constexpr int n = sizeof(kVle) / sizeof(kVle[0]);
    if (v <= kVle[0].*from) return kVle[0].*to;
    if (!(v <= kVle[n - 1].*from)) return kVle[n - 1].*to;
    // The first point at or above v; the columns rise monotonically. Bisection, since the model
    // interpolates on every plate at every step.
    int lo = 1, hi = n - 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (v <= kVle[mid].*from)
            hi = mid;
        else
            lo = mid + 1;
    }
    const int i = lo;
    const double f = (v - kVle[i - 1].*from) / (kVle[i].*from - kVle[i - 1].*from);
    return kVle[i - 1].*to + f * (kVle[i].*to - kVle[i - 1].*to);
}

double Lag(double value, double target, double dt, double tau) {
    return value + (target - value) * std::min(1.0, dt / tau);
}

double MolarLatent(double x) { return x * kLatentEthanol + (1.0 - x) * kLatentWater; }

// Litres of liquid per mole at ethanol mole fraction x (no volume contraction).
double MolarVolumeL(double x) {
    return x * kMolarEthanol / kRhoEthanol + (1.0 - x) * kMolarWater / kRhoWater;
}

}  // namespace

double ColumnModel::BoilingPointX(double x) { return Interpolate(x, &VlePoint::x, &VlePoint::t); }

double ColumnModel::VapourX(double x) { return Interpolate(x, &VlePoint::x, &VlePoint::y); }

double ColumnModel::AbvToX(double abv) {
    const double a = std::clamp(abv / 100.0, 0.0, 1.0);
    const double ne = a * kRhoEthanol / kMolarEthanol;
    const double nw = (1.0 - a) * kRhoWater / kMolarWater;
    return ne + nw > 0 ? ne / (ne + nw) : 0.0;
}

double ColumnModel::XToAbv(double x) {
    const double ve = x * kMolarEthanol / kRhoEthanol;
    const double vw = (1.0 - x) * kMolarWater / kRhoWater;
    return ve + vw > 0 ? 100.0 * ve / (ve + vw) : 0.0;
}

double ColumnModel::BoilingPointAbv(double abv) { return BoilingPointX(AbvToX(abv)); }

ColumnModel::ColumnModel(const ColumnParams& params) : p_(params) { Start(SimStart::Cold); }

double ColumnModel::TankX() const {
    const double ne = dMe_ / kMolarEthanol;
    const double nw = dMw_ / kMolarWater;
    return ne + nw > 0 ? ne / (ne + nw) : 0.0;
}

// rho cp V of the liquid left (the volume without contraction), and the vessel.
double ColumnModel::TankHeatCapacity() const {
    const double litres = dMe_ / kRhoEthanol + dMw_ / kRhoWater;
    return litres * p_.dLiquidKgPerL * p_.dLiquidJKgK + p_.dVesselJK;
}

DelayLine::DelayLine(double delayS, double slotS) : slot_(slotS > 0 ? slotS : 1.0) {
    n_ = delayS > 0 ? std::max(1, static_cast<int>(std::lround(delayS / slot_))) : 0;
    ring_.assign(n_, 0.0);
}

void DelayLine::Fill(double value) {
    std::fill(ring_.begin(), ring_.end(), value);
    head_ = 0;
    acc_ = fill_ = 0.0;
    last_ = value;
}

double DelayLine::Push(double value, double dt) {
    last_ = value;
    if (!n_) return value;
    while (dt > 1e-12) {
        const double take = std::min(dt, slot_ - fill_);
        acc_ += value * take;
        fill_ += take;
        dt -= take;
        if (fill_ >= slot_ - 1e-12) {
            ring_[head_] = acc_ / fill_;  // the oldest slot leaves, the newest takes its place
            head_ = (head_ + 1) % n_;
            acc_ = fill_ = 0.0;
        }
    }
    return ring_[head_];
}

void ColumnModel::InitDelays() {
    vapourDelay_ = DelayLine(p_.dVapourDeadS, 0.25);
    probeDelay_ = DelayLine(p_.dTankProbeDeadS, 0.5);
}

void ColumnModel::Start(SimStart stage, double refluxHeaterPct) {
    const double ethanolL = p_.dChargeL * std::clamp(p_.dAbv, 0.0, 100.0) / 100.0;
    dMe_ = ethanolL * kRhoEthanol;
    dMw_ = (p_.dChargeL - ethanolL) * kRhoWater;
    dProdMe_ = dProdMw_ = 0.0;
    impurities_.Charge(ethanolL, dMe_ / kMolarEthanol, p_.iPlates);
    dTime_ = 0.0;
    st_ = ColumnState();
    st_.dTankC = st_.dTankProbeC = st_.dColumnC = st_.dTopC = p_.dRoomC;
    double tb = BoilingPointX(TankX());
    FullRefluxProfile();
    bWetted_ = false;
    dHeatInW_ = 0.0;
    dDrawF_ = 0.0;
    dSurgePhase_ = 0.0;
    InitDelays();
    if (stage == SimStart::Hot) st_.dTankC = st_.dTankProbeC = tb - 2.0;
    if (stage == SimStart::Reflux) {
        WetPlates();
        tb = BoilingPointX(TankX());
        const double ph = p_.dHeaterPowerW * std::clamp(refluxHeaterPct, 0.0, 100.0) / 100.0;
        dHeatInW_ = ph;
        st_.dVapourW = std::max(0.0, ph - p_.dTankLossWK * (tb - p_.dRoomC));
        vapourDelay_.Fill(st_.dVapourW);
        st_.dHoldupL = p_.dHoldupL * st_.dVapourW / p_.dHoldupRefW;
        const double q = st_.dVapourW / 1000.0;
        st_.dPressureMm = p_.dPressA * q + p_.dPressB * q * q + p_.dPressHoldup * st_.dHoldupL;
        st_.dTankC = st_.dTankProbeC = tb + p_.dBoilRisePerMm * st_.dPressureMm;
        st_.bBoiling = st_.dVapourW > 0;
        st_.dHotFraction = 1.0;
        st_.dColumnC = PlateC(p_.iColumnPlate);
        st_.dTopC = PlateC(p_.iPlates);
    }
    probeDelay_.Fill(st_.dTankC);
    st_.dTankAbv = XToAbv(TankX());
    st_.dRefluxRatio = kFullReflux;
}

// At full reflux each plate's liquid is the vapour from the plate under it (x_n+1 = y_n),
// stepping up from the tank's equilibrium vapour; the collector holds the top vapour.
void ColumnModel::FullRefluxProfile() {
    plateX_.assign(std::max(1, p_.iPlates), 0.0);
    double y = VapourX(TankX());
    for (double& x : plateX_) {
        x = std::min(y, kXAzeotrope);
        y = VapourX(x);
    }
    dCollectorX_ = dXD_ = y;
}

// The liquid on the plates and in the collector comes from the charge: taken from the tank when
// the vapour first wets the column (at once for a start at full reflux), so that the tank, the
// hold-ups and the product always add up to the charge.
void ColumnModel::WetPlates() {
    const double hold = p_.dPlateHoldupML / 1000.0 / MolarVolumeL(kXAzeotrope);
    const double holdC = p_.dCollectorML / 1000.0 / MolarVolumeL(kXAzeotrope);
    double ethanol = holdC * dCollectorX_, total = holdC;
    for (double x : plateX_) ethanol += hold * x, total += hold;
    dMe_ = std::max(0.0, dMe_ - ethanol * kMolarEthanol);
    dMw_ = std::max(0.0, dMw_ - (total - ethanol) * kMolarWater);
    bWetted_ = true;
}

// Temperature of plate n (1 = the lowest, 0 = the tank's liquid): its liquid's bubble point.
double ColumnModel::PlateC(int n) const {
    const int i = std::clamp(n, 0, static_cast<int>(plateX_.size()));
    return BoilingPointX(i == 0 ? TankX() : plateX_[i - 1]) + BoilShiftC();
}

// The air pressure's shift of every boiling point (a linear drift, then held).
double ColumnModel::BoilShiftC() const {
    if (p_.dAtmDriftHPa == 0.0) return 0.0;
    const double f = p_.dAtmDriftS > 0 ? std::clamp(dTime_ / p_.dAtmDriftS, 0.0, 1.0) : 1.0;
    return p_.dBoilPerHPa * p_.dAtmDriftHPa * f;
}

// The part of the top vapour the dephlegmator condenses (less after a cooling step).
double ColumnModel::CondensedFraction() const {
    if (p_.dCoolingStepPct >= 0.0 || dTime_ < p_.dCoolingStepAtS) return 1.0;
    return std::clamp(1.0 + p_.dCoolingStepPct / 100.0, 0.0, 1.0);
}

// Component balances of the plates and the collector over `dt` with `vapour` mol/s rising
// (constant molar overflow) and `draw` mol/s taken from the collector; the rest of the
// condensate runs back as reflux. Returns the ethanol the tank gives the column, mol/s (the
// vapour it sends up less the liquid coming down). Explicit steps, split so that no plate moves
// by more than half of the way to its balance in one of them.
double ColumnModel::StepPlates(double dt, double vapour, double draw, double efficiency) {
    const int n = static_cast<int>(plateX_.size());
    const double liquid = std::max(0.0, vapour * CondensedFraction() - draw);
    const double hold = p_.dPlateHoldupML / 1000.0 / MolarVolumeL(kXAzeotrope);
    const double holdC = p_.dCollectorML / 1000.0 / MolarVolumeL(kXAzeotrope);
    // The steepest equilibrium line (near water) is about 9: the fastest mode of a plate.
    const double rate = std::max((10.0 * vapour + liquid) / hold, vapour / holdC);
    const int steps = std::max(1, static_cast<int>(std::ceil(dt * rate / 0.5)));
    const double h = dt / steps;
    const double yB = VapourX(TankX());
    double tankEthanol = 0.0;
    std::vector<double>& x = plateX_;
    ys_.resize(n);
    for (int k = 0; k < steps; ++k) {
        double yIn = yB;
        for (int i = 0; i < n; ++i) {
            ys_[i] = yIn + efficiency * (VapourX(x[i]) - yIn);
            yIn = ys_[i];
        }
        tankEthanol += h * (vapour * yB - liquid * x[0]);
        for (int i = 0; i < n; ++i) {
            const double below = i == 0 ? yB : ys_[i - 1];
            const double above = i + 1 < n ? x[i + 1] : dCollectorX_;
            x[i] = std::clamp(
                x[i] + h * (vapour * (below - ys_[i]) + liquid * (above - x[i])) / hold, 0.0, 1.0);
        }
        dCollectorX_ += h * vapour * (ys_[n - 1] - dCollectorX_) / holdC;
    }
    return tankEthanol / dt;
}

void ColumnModel::Advance(double seconds) {
    while (seconds > 1e-9) {
        const double dt = std::min(1.0, seconds);
        Step(dt);
        seconds -= dt;
    }
}

void ColumnModel::Step(double dt) {
    dTime_ += dt;
    const double room = p_.dRoomC;
    double mains = 1.0;
    if (p_.dMainsStepPct != 0.0 && dTime_ >= p_.dMainsStepAtS &&
        (p_.dMainsStepForS <= 0.0 || dTime_ < p_.dMainsStepAtS + p_.dMainsStepForS))
        mains += p_.dMainsStepPct / 100.0;
    if (p_.dMainsWanderPct != 0.0)
        mains += p_.dMainsWanderPct / 100.0 *
                 std::sin(6.283185307 * dTime_ / std::max(1.0, p_.dMainsWanderS));
    const double heater =
        p_.dHeaterPowerW * std::max(0.0, mains) * std::clamp(dHeaterPct_, 0.0, 100.0) / 100.0;
    dHeatInW_ = Lag(dHeatInW_, heater, dt, p_.dHeaterLagS);
    const double capacity = TankHeatCapacity();
    const double xB = TankX();

    // Tank: heat up, or hold the boiling point and turn the surplus into vapour.
    const double tb = BoilingPointX(xB) + p_.dBoilRisePerMm * st_.dPressureMm + BoilShiftC();
    const double loss = p_.dTankLossWK * (st_.dTankC - room);
    const double tNew = st_.dTankC + (dHeatInW_ - loss) * dt / capacity;
    double boilW = 0.0;
    if (tNew >= tb) {
        boilW = (tNew - tb) * capacity / dt;
        st_.dTankC = tb;
    } else {
        st_.dTankC = tNew;
    }
    st_.bBoiling = boilW > 0.0;
    st_.dVapourW = Lag(st_.dVapourW, vapourDelay_.Push(boilW, dt), dt, p_.dVapourLagS);
    st_.dTankProbeC = Lag(st_.dTankProbeC, probeDelay_.Push(st_.dTankC, dt), dt, p_.dTankProbeLagS);

    // Vapour front climbing the column while it heats tube and packing.
    const double span = std::max(1.0, 78.2 - room);
    const double colLoss = p_.dColumnLossWK * span * st_.dHotFraction;
    st_.dHotFraction = std::clamp(
        st_.dHotFraction + (st_.dVapourW - colLoss) * dt / (p_.dColumnJK * span), 0.0, 1.0);

    // Condensate at the top and the draw-off. The valve only opens or shuts; the collector's
    // level smooths the pulses, so the reflux sees their mean.
    double vTop = 0.0;
    if (st_.dHotFraction >= 1.0)
        vTop = std::max(0.0, st_.dVapourW - p_.dColumnLossWK * span) / MolarLatent(dXD_);
    const double valve = std::clamp(dValvePct_, 0.0, 100.0) / 100.0;
    const double dMax = p_.dValveLph / 3600.0 / MolarVolumeL(dXD_);
    dDrawF_ = Lag(dDrawF_, valve * dMax, dt, p_.dCollectorLagS);
    const double draw = std::min(dDrawF_, vTop);
    const double reflux = draw > 1e-12 ? (vTop - draw) / draw : kFullReflux;
    st_.dRefluxRatio = reflux;

    // Back-pressure: the vapour and the liquid it holds up in the packing; flooding.
    const double refluxW =
        std::max(0.0, st_.dVapourW * CondensedFraction() - draw * MolarLatent(dXD_));
    st_.dHoldupL = Lag(st_.dHoldupL, p_.dHoldupL * refluxW / p_.dHoldupRefW, dt, p_.dHoldupLagS);
    const double q = st_.dVapourW / 1000.0;
    double flood = 0.0;
    if (q > p_.dFloodKW) {
        // Surges: the liquid piles up and falls through again.
        dSurgePhase_ = std::fmod(dSurgePhase_ + dt / std::max(1.0, p_.dSurgePeriodS), 1.0);
        flood =
            p_.dFloodSlope * (q - p_.dFloodKW) * (1.0 + 0.6 * std::sin(6.283185307 * dSurgePhase_));
    }
    st_.dFloodExcessMm = flood;
    // Past the limit the liquid piles up in the packing and is carried up with the vapour: the
    // separation collapses as it fills, and comes back as it drains.
    const double floodTarget =
        std::clamp((q - p_.dFloodKW) / std::max(1e-6, p_.dFloodSpanKW), 0.0, 1.0);
    st_.dFlooded = Lag(st_.dFlooded, floodTarget, dt, p_.dFloodFillS);
    const double efficiency = 1.0 - (1.0 - p_.dFloodEfficiency) * st_.dFlooded;
    st_.dPressureMm = p_.dPressA * q + p_.dPressB * q * q + p_.dPressHoldup * st_.dHoldupL + flood;

    // The plates and the collector.
    const double xD = dCollectorX_;  // what the valve draws in this step
    if (vTop > 0 && !bWetted_) WetPlates();
    const double tankEthanol = vTop > 0 ? StepPlates(dt, vTop, draw, efficiency) : 0.0;
    dXD_ = dCollectorX_;
    if (vTop > 0) {
        const double hold = p_.dPlateHoldupML / 1000.0 / MolarVolumeL(kXAzeotrope);
        const double holdC = p_.dCollectorML / 1000.0 / MolarVolumeL(kXAzeotrope);
        const double liquid = std::max(0.0, vTop * CondensedFraction() - draw);
        impurities_.Step(dt, vTop, liquid, draw, vTop * (1.0 - CondensedFraction()), plateX_,
                         TankX(), dMe_ / kMolarEthanol + dMw_ / kMolarWater, hold, holdC,
                         efficiency);
    }

    // Thermometers: their plates once the vapour front has passed them, else cooling to the room.
    const double colHeight = static_cast<double>(p_.iColumnPlate) / std::max(1, p_.iPlates);
    const bool colHot = st_.dHotFraction >= colHeight && st_.dVapourW > 1.0;
    const bool topHot = st_.dHotFraction >= 1.0 && st_.dVapourW > 1.0;
    st_.dColumnC = colHot ? Lag(st_.dColumnC, PlateC(p_.iColumnPlate), dt, p_.dSensorLagS)
                          : Lag(st_.dColumnC, room, dt, p_.dColdLagS);
    st_.dTopC = topHot ? Lag(st_.dTopC, PlateC(p_.iPlates), dt, p_.dSensorLagS)
                       : Lag(st_.dTopC, room, dt, p_.dColdLagS);

    // The tank gives the column its vapour and takes back the liquid from the lowest plate; the
    // product is what the valve draws from the collector. The plates' and the collector's
    // hold-ups stay constant, so what the tank loses is the product.
    const double meanXD = 0.5 * (xD + dCollectorX_);
    const double me = std::min(dMe_, tankEthanol * kMolarEthanol * dt);
    const double mw = std::min(dMw_, (draw - tankEthanol) * kMolarWater * dt);
    dMe_ -= me;
    dMw_ -= mw;
    dProdMe_ += draw * meanXD * kMolarEthanol * dt;
    dProdMw_ += draw * (1.0 - meanXD) * kMolarWater * dt;
    impurities_.Drawn(draw * meanXD * kMolarEthanol * dt / kRhoEthanol,
                      draw * (1.0 - meanXD) * kMolarWater * dt / kRhoWater);
    st_.dTankAbv = XToAbv(TankX());
    const double ve = dProdMe_ / kRhoEthanol, vw = dProdMw_ / kRhoWater;
    st_.dProductL = ve + vw;
    st_.dProductAbv = ve + vw > 0 ? 100.0 * ve / (ve + vw) : 0.0;
}
