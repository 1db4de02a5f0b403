#pragma once
// The heads and tails of the simulated column: two lumped impurities carried as traces through
// the tank, the plates and the collector on the ethanol's own flows, and the receivers the valve
// fills (figures and reasons in DYNAMICS.md, "Heads and tails").
#include <vector>

struct ImpurityParams {
    double dLightShare = 0.003;  // of the charge's alcohol
    double dHeavyShare = 0.002;
    // Light: volatility relative to ethanol, dLightAlpha from the ethanol mole fraction
    // dLightRichX up; below, its own distribution alpha K(x) log-linear in x down to
    // dLightAlphaWater K(0) in water (K ethanol's y/x).
    double dLightAlpha = 1.5;
    double dLightAlphaWater = 20.0;
    double dLightRichX = 0.5;
    double dHeavyAlphaRich = 0.35;  // heavy: alpha = rich + (dilute - rich) exp(-x / x0)
    double dHeavyAlphaDilute = 3.0;
    double dHeavyX0 = 0.12;
};

// What one receiver holds: litres of product and of ethanol in it, and each impurity in mL of
// the charge's alcohol (the same unit as the charge's shares).
struct Receiver {
    double dVolumeL = 0.0;
    double dEthanolL = 0.0;
    double dLightMl = 0.0;
    double dHeavyMl = 0.0;
};

class Impurities {
public:
    explicit Impurities(const ImpurityParams& p = ImpurityParams()) : p_(p) {}

    // A new charge with `ethanolMol` of ethanol (its shares in the tank), `plates` plates.
    void Charge(double ethanolL, double ethanolMol, int plates);
    // One step of the column's flows (mol/s): `vapour` up through the plates, `liquid` down,
    // `draw` out of the collector, `vent` what the dephlegmator did not condense. `x` the
    // plates' ethanol, `xTank` the tank's, `tankMol` its liquid, `hold` and `holdC` the plates'
    // and the collector's liquid (mol), `efficiency` the plates'.
    void Step(double dt, double vapour, double liquid, double draw, double vent,
              const std::vector<double>& x, double xTank, double tankMol, double hold, double holdC,
              double efficiency);
    // Product of this step into the receiver in use (litres of ethanol and of water).
    void Drawn(double ethanolL, double waterL);

    void SetReceiver(int n);
    int ReceiverIndex() const { return iReceiver_; }
    const std::vector<Receiver>& Receivers() const { return receivers_; }
    // The charge's amounts (mL) and what is left in the tank, the column and vented.
    double LightChargeMl() const { return dLightCharge_; }
    double HeavyChargeMl() const { return dHeavyCharge_; }
    double TankLightMl() const;
    double TankHeavyMl() const;
    // Everything of the charge's amount accounted for: the tank, the plates, the collector, the
    // receivers and the vent (the balance a test checks).
    double AccountedLightMl() const { return Accounted(light_, 0); }
    double AccountedHeavyMl() const { return Accounted(heavy_, 1); }

    double LightAlpha(double x) const;
    double HeavyAlpha(double x) const;

private:
    struct Trace {
        std::vector<double> z;  // plates
        double zC = 0.0;        // collector
        double nTank = 0.0;     // tank, mol
        double nVented = 0.0;   // out by the vent, mol
    };
    double Accounted(const Trace& t, int which) const;
    void StepOne(Trace& t, bool heavy, double dt, double vapour, double liquid, double draw,
                 double vent, const std::vector<double>& x, double xTank, double tankMol,
                 double hold, double holdC, double efficiency, double& drawn);

    ImpurityParams p_;
    Trace light_, heavy_;
    double dMlPerMol_ = 0.0;  // mL of the charge's alcohol per mol (ethanol's molar volume)
    double dLightCharge_ = 0.0, dHeavyCharge_ = 0.0;
    double dHold_ = 0.0, dHoldC_ = 0.0;  // the last step's plate and collector liquid, mol
    int iReceiver_ = 0;
    std::vector<Receiver> receivers_{Receiver{}};
};
