#include "sim/Impurities.h"

#include <algorithm>
#include <cmath>

#include "sim/ColumnModel.h"

namespace {

// Ethanol's own distribution y*(x) / x, held finite towards water.
double EthanolK(double x) {
    const double xc = std::clamp(x, 1e-4, 1.0);
    return ColumnModel::VapourX(xc) / xc;
}

}  // namespace

void Impurities::Charge(double ethanolL, double ethanolMol, int plates) {
    dMlPerMol_ = ethanolMol > 0 ? ethanolL * 1000.0 / ethanolMol : 0.0;
    dLightCharge_ = ethanolL * 1000.0 * p_.dLightShare;
    dHeavyCharge_ = ethanolL * 1000.0 * p_.dHeavyShare;
    for (Trace* t : {&light_, &heavy_}) {
        t->z.assign(std::max(0, plates), 0.0);
        t->zC = 0.0;
        t->nVented = 0.0;
    }
    light_.nTank = dMlPerMol_ > 0 ? dLightCharge_ / dMlPerMol_ : 0.0;
    heavy_.nTank = dMlPerMol_ > 0 ? dHeavyCharge_ / dMlPerMol_ : 0.0;
    receivers_.assign(1, Receiver{});
    iReceiver_ = 0;
}

double Impurities::LightAlpha(double x) const {
    const double xr = p_.dLightRichX;
    if (!(x < xr) || !(xr > 0)) return p_.dLightAlpha;
    const double s = std::max(0.0, x) / xr;
    const double lnK = (1.0 - s) * std::log(p_.dLightAlphaWater * EthanolK(0.0)) +
                       s * std::log(p_.dLightAlpha * EthanolK(xr));
    return std::exp(lnK) / EthanolK(x);
}

double Impurities::HeavyAlpha(double x) const {
    return p_.dHeavyAlphaRich +
           (p_.dHeavyAlphaDilute - p_.dHeavyAlphaRich) * std::exp(-x / std::max(1e-6, p_.dHeavyX0));
}

double Impurities::TankLightMl() const { return light_.nTank * dMlPerMol_; }
double Impurities::TankHeavyMl() const { return heavy_.nTank * dMlPerMol_; }

double Impurities::Accounted(const Trace& t, int which) const {
    double mol = t.nTank + t.nVented + t.zC * dHoldC_;
    for (double z : t.z) mol += z * dHold_;
    double ml = mol * dMlPerMol_;
    for (const Receiver& r : receivers_) ml += which == 0 ? r.dLightMl : r.dHeavyMl;
    return ml;
}

void Impurities::SetReceiver(int n) {
    if (n < 0) return;
    if (static_cast<int>(receivers_.size()) <= n) receivers_.resize(n + 1);
    iReceiver_ = n;
}

void Impurities::Drawn(double ethanolL, double waterL) {
    Receiver& r = receivers_[iReceiver_];
    r.dEthanolL += ethanolL;
    r.dVolumeL += ethanolL + waterL;
}

void Impurities::Step(double dt, double vapour, double liquid, double draw, double vent,
                      const std::vector<double>& x, double xTank, double tankMol, double hold,
                      double holdC, double efficiency) {
    if (!(vapour > 0) || x.empty() || light_.z.size() != x.size()) return;
    dHold_ = hold;
    dHoldC_ = holdC;
    double light = 0.0, heavy = 0.0;
    StepOne(light_, false, dt, vapour, liquid, draw, vent, x, xTank, tankMol, hold, holdC,
            efficiency, light);
    StepOne(heavy_, true, dt, vapour, liquid, draw, vent, x, xTank, tankMol, hold, holdC,
            efficiency, heavy);
    Receiver& r = receivers_[iReceiver_];
    r.dLightMl += light * dMlPerMol_;
    r.dHeavyMl += heavy * dMlPerMol_;
}

void Impurities::StepOne(Trace& t, bool heavy, double dt, double vapour, double liquid, double draw,
                         double vent, const std::vector<double>& x, double xTank, double tankMol,
                         double hold, double holdC, double efficiency, double& drawn) {
    const int n = static_cast<int>(x.size());
    auto k = [&](double xi) { return (heavy ? HeavyAlpha(xi) : LightAlpha(xi)) * EthanolK(xi); };
    // Each plate's distribution (the plates' ethanol holds over the step). The fastest mode: a
    // plate's liquid renewed by the vapour at the largest distribution.
    std::vector<double> kx(n);
    double kMax = k(xTank);
    for (int i = 0; i < n; ++i) kMax = std::max(kMax, kx[i] = k(x[i]));
    const double rate = std::max((kMax * vapour + liquid) / hold, vapour / holdC);
    const int steps = std::max(1, static_cast<int>(std::ceil(dt * rate / 0.5)));
    const double h = dt / steps;
    std::vector<double> w(n);
    const double kTank = k(xTank);
    for (int s = 0; s < steps; ++s) {
        const double zB = tankMol > 0 ? t.nTank / tankMol : 0.0;
        const double wB = std::min(1.0, kTank * zB);
        double wIn = wB;
        for (int i = 0; i < n; ++i) {
            w[i] = wIn + efficiency * (std::min(1.0, kx[i] * t.z[i]) - wIn);
            wIn = w[i];
        }
        t.nTank = std::max(0.0, t.nTank + h * (liquid * t.z[0] - vapour * wB));
        for (int i = 0; i < n; ++i) {
            const double below = i == 0 ? wB : w[i - 1];
            const double above = i + 1 < n ? t.z[i + 1] : t.zC;
            t.z[i] = std::max(
                0.0, t.z[i] + h * (vapour * (below - w[i]) + liquid * (above - t.z[i])) / hold);
        }
        // The collector takes the condensed vapour and gives the reflux and the draw (no more
        // than it takes).
        const double condensed = vapour - vent;
        const double out = std::min(draw, condensed);
        drawn += h * out * t.zC;
        t.nVented += h * vent * w[n - 1];
        t.zC = std::max(0.0, t.zC + h * (condensed * w[n - 1] - (liquid + out) * t.zC) / holdC);
    }
}
