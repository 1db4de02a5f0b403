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

// Liquid mole fraction in equilibrium with vapour of mole fraction y.
double LiquidX(double y) { return Interpolate(y, &VlePoint::y, &VlePoint::x); }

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
    colDelay_ = DelayLine(p_.dColumnDeadS, 2.0);
    topDelay_ = DelayLine(p_.dTopDeadS, 2.0);
}

void ColumnModel::Start(SimStart stage, double refluxHeaterPct) {
    const double ethanolL = p_.dChargeL * std::clamp(p_.dAbv, 0.0, 100.0) / 100.0;
    dMe_ = ethanolL * kRhoEthanol;
    dMw_ = (p_.dChargeL - ethanolL) * kRhoWater;
    dProdMe_ = dProdMw_ = 0.0;
    dTime_ = 0.0;
    st_ = ColumnState();
    st_.dTankC = st_.dTankProbeC = st_.dColumnC = st_.dTopC = p_.dRoomC;
    const double tb = BoilingPointX(TankX());
    double xD = kXAzeotrope;
    SteadyTemps(kFullReflux, p_.iPlates, xD, dColProf_, dTopProf_);
    dXD_ = xD;
    bProfileInit_ = true;
    iSolvedPlates_ = -1;
    dHeatInW_ = 0.0;
    dDrawF_ = 0.0;
    dSurgePhase_ = 0.0;
    InitDelays();
    if (stage == SimStart::Hot) st_.dTankC = st_.dTankProbeC = tb - 2.0;
    if (stage == SimStart::Reflux) {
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
        st_.dColumnC = dColProf_;
        st_.dTopC = dTopProf_;
    }
    probeDelay_.Fill(st_.dTankC);
    colDelay_.Fill(dColProf_);
    topDelay_.Fill(dTopProf_);
    st_.dTankAbv = XToAbv(TankX());
    st_.dRefluxRatio = kFullReflux;
}

// Steady plate profile for reflux ratio R over `plates` plates; returns x_D.
// Full reflux steps up from the tank (x_n+1 = y_n). A finite R steps down from the top for a
// trial x_D, along y_n-1 = (R x_n + x_D) / (R + 1), and bisects x_D until the vapour arriving at
// the lowest plate is the tank's equilibrium vapour; that form stays well-conditioned as R -> 0.
double ColumnModel::SteadyTemps(double refluxRatio, int plates, double& xD, double& tCol,
                                double& tTop) const {
    const double xB = TankX();
    const double yB = VapourX(xB);
    const int colPlate = std::clamp(p_.iColumnPlate, 0, plates);
    double xCol = xB, xTop = xB;
    if (refluxRatio >= kFullReflux) {
        double y = yB;
        for (int n = 1; n <= plates; ++n) {
            const double x = std::min(y, kXAzeotrope);
            if (n == colPlate) xCol = x;
            xTop = x;
            y = VapourX(x);
        }
        xD = y;
    } else {
        auto stepDown = [&](double xd) {
            double y = xd;
            for (int n = plates; n >= 1; --n) {
                const double x = LiquidX(y);
                if (n == colPlate) xCol = x;
                if (n == plates) xTop = x;
                y = (refluxRatio * x + xd) / (refluxRatio + 1.0);
            }
            return y;
        };
        double lo = yB, hi = kXAzeotrope;
        for (int i = 0; i < 32; ++i) {
            const double mid = 0.5 * (lo + hi);
            (stepDown(mid) < yB ? lo : hi) = mid;
        }
        xD = 0.5 * (lo + hi);
        stepDown(xD);
    }
    tCol = BoilingPointX(xCol);
    tTop = BoilingPointX(xTop);
    return xD;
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
    const double heater = p_.dHeaterPowerW * std::clamp(dHeaterPct_, 0.0, 100.0) / 100.0;
    dHeatInW_ = Lag(dHeatInW_, heater, dt, p_.dHeaterLagS);
    const double capacity = TankHeatCapacity();
    const double xB = TankX();

    // Tank: heat up, or hold the boiling point and turn the surplus into vapour.
    const double tb = BoilingPointX(xB) + p_.dBoilRisePerMm * st_.dPressureMm;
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

    // Condensate at the top and the draw-off. The valve only opens or shuts; the collector under
    // it smooths the pulses, so the reflux ratio sees their mean.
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
    const double refluxW = std::max(0.0, st_.dVapourW - draw * MolarLatent(dXD_));
    st_.dHoldupL = Lag(st_.dHoldupL, p_.dHoldupL * refluxW / p_.dHoldupRefW, dt, p_.dHoldupLagS);
    const double q = st_.dVapourW / 1000.0;
    double flood = 0.0;
    int plates = p_.iPlates;
    if (q > p_.dFloodKW) {
        // Surges: the liquid piles up and falls through again.
        dSurgePhase_ = std::fmod(dSurgePhase_ + dt / std::max(1.0, p_.dSurgePeriodS), 1.0);
        flood =
            p_.dFloodSlope * (q - p_.dFloodKW) * (1.0 + 0.6 * std::sin(6.283185307 * dSurgePhase_));
        const double keep = std::max(0.3, 1.0 - 1.5 * (q - p_.dFloodKW) / p_.dFloodKW);
        plates = std::max(2, static_cast<int>(std::lround(p_.iPlates * keep)));
    }
    st_.dFloodExcessMm = flood;
    st_.dPressureMm = p_.dPressA * q + p_.dPressB * q * q + p_.dPressHoldup * st_.dHoldupL + flood;

    // The steady profile moves with the tank's strength (slowly) and with R; solving it again
    // every few seconds, or when R or the plates change, is invisible behind lags of minutes.
    const bool full = reflux >= kFullReflux, lastFull = dSolvedR_ >= kFullReflux;
    if (plates != iSolvedPlates_ || full != lastFull || dTime_ - dSolvedAt_ >= 5.0 ||
        (!full && std::fabs(std::log((reflux + 1.0) / (dSolvedR_ + 1.0))) > 0.01)) {
        SteadyTemps(reflux, plates, dXD_, dSolvedCol_, dSolvedTop_);
        iSolvedPlates_ = plates;
        dSolvedR_ = reflux;
        dSolvedAt_ = dTime_;
    }
    const double xD = dXD_, tCol = dSolvedCol_, tTop = dSolvedTop_;
    if (!bProfileInit_) {
        dColProf_ = tCol;
        dTopProf_ = tTop;
        bProfileInit_ = true;
    }
    // The change travels up the packing: the column plate first, the top when the front arrives.
    dColProf_ = Lag(dColProf_, colDelay_.Push(tCol, dt), dt, p_.dColumnLagS);
    dTopProf_ = Lag(dTopProf_, topDelay_.Push(tTop, dt), dt, p_.dTopLagS);

    // Thermometers: the profile once the vapour front has passed them, else cooling to the room.
    const double colHeight = static_cast<double>(p_.iColumnPlate) / std::max(1, p_.iPlates);
    const bool colHot = st_.dHotFraction >= colHeight && st_.dVapourW > 1.0;
    const bool topHot = st_.dHotFraction >= 1.0 && st_.dVapourW > 1.0;
    st_.dColumnC = colHot ? Lag(st_.dColumnC, dColProf_, dt, p_.dSensorLagS)
                          : Lag(st_.dColumnC, room, dt, p_.dColdLagS);
    st_.dTopC = topHot ? Lag(st_.dTopC, dTopProf_, dt, p_.dSensorLagS)
                       : Lag(st_.dTopC, room, dt, p_.dColdLagS);

    // The product leaves the tank.
    const double me = std::min(dMe_, draw * xD * kMolarEthanol * dt);
    const double mw = std::min(dMw_, draw * (1.0 - xD) * kMolarWater * dt);
    dMe_ -= me;
    dMw_ -= mw;
    dProdMe_ += me;
    dProdMw_ += mw;
    st_.dTankAbv = XToAbv(TankX());
    const double ve = dProdMe_ / kRhoEthanol, vw = dProdMw_ / kRhoWater;
    st_.dProductL = ve + vw;
    st_.dProductAbv = ve + vw > 0 ? 100.0 * ve / (ve + vw) : 0.0;
}
