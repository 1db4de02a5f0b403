#pragma once
// A lumped model of a batch rectification run: a heated tank of ethanol and water, a packed
// column with a total condenser (the dephlegmator) on top and a draw-off valve under it. The
// figures of its dynamics and the reasons for them are in DYNAMICS.md beside this file.
//
// Units: temperatures degC, power W, time s, masses kg, molar flows mol/s, pressure mm of water.
//
// Heater: the element passes its power to the liquid with the lag dHeaterLagS.
// Tank (before boiling):   C dT/dt = Qh - UA (T - Troom), C = rho cp V of the liquid left.
// Tank (boiling): T = Tb(x_B) + dBoilRisePerMm x P; the net heat boils the mixture; vapour power
//   Qv follows it after the dead time dVapourDeadS and the lag dVapourLagS (the boiling liquid's
//   own inertia); molar vapour flow V = Qv / lambda(y).
// Back-pressure:  P = a Qv + b Qv^2 + c H (Qv in kW), H the liquid hold-up of the packing, which
//   follows the reflux with the lag dHoldupLagS; above dFloodKW the column floods: the pressure
//   surges with a period of dSurgePeriodS, the packing fills (dFloodFillS) and its separation
//   collapses: the plates' efficiency falls towards dFloodEfficiency.
// Column warm-up: the hot length h (0..1 of the height) grows as
//   dh/dt = (Qv - G h (Taz - Troom)) / (C_col (Taz - Troom));
//   a thermometer below the vapour front reads the room (cooling with dColdLagS).
// Separation: iPlates plates over the tank, each holding dPlateHoldupML of liquid, at constant
//   molar overflow: vapour V up, liquid L = V - D down. Per plate n (the tank is plate 0, the
//   collector's reflux enters the top):
//     M dx_n/dt = V (y_n-1 - y_n) + L (x_n+1 - x_n),  y_n = y_n-1 + E (y*(x_n) - y_n-1)
//   with y* the equilibrium vapour and E = 1 unless the column floods. The top vapour condenses
//   into the collector (dCollectorML, well mixed), from which the valve draws D and the rest runs
//   back as reflux; its level smooths the valve's pulses (dCollectorLagS) before they reach L.
//   The column thermometer reads plate iColumnPlate, the dephlegmator's the top plate.
// Thermometers: the vapour ones lag dSensorLagS behind the vapour; the tank's sees the liquid
//   after dTankProbeDeadS (mixing) and lags dTankProbeLagS.
// Draw-off removes D mol/s of composition x_D from the tank, so the tank strips over a run.
#include <cstdint>
#include <vector>

#include "sim/Impurities.h"

struct ColumnParams {
    double dChargeL = 30.0;          // tank charge, litres
    double dAbv = 40.0;              // strength of the charge, % by volume
    double dRoomC = 20.0;            // room temperature
    double dHeaterPowerW = 3000.0;   // heater power at 100 % of its channel
    double dLiquidKgPerL = 0.948;    // density of the charge (40 % by volume)
    double dLiquidJKgK = 4000.0;     // specific heat of the charge
    double dVesselJK = 0.0;          // heat capacity of the empty tank
    double dTankLossWK = 6.0;        // tank heat loss per kelvin over the room
    double dColumnJK = 3000.0;       // heat capacity of tube and packing
    double dColumnLossWK = 0.9;      // loss of the whole hot column per kelvin over the room
    int iPlates = 15;                // equilibrium plates over the tank
    int iColumnPlate = 4;            // plate of the column thermometer, counted from the tank
    double dValveLph = 6.0;          // draw-off through the open valve, litres of product per hour
    double dHeaterLagS = 3.0;        // lag of the heat into the liquid behind the element's power
    double dVapourDeadS = 8.0;       // dead time of the vapour behind the net heat
    double dVapourLagS = 70.0;       // lag of the vapour flow behind the net heat
    double dCollectorLagS = 45.0;    // the collector's level smoothing the draw-off's pulses
    double dPlateHoldupML = 27.0;    // liquid held on each plate
    double dCollectorML = 10.0;      // liquid in the collector under the dephlegmator
    double dSensorLagS = 25.0;       // vapour thermometer lag when hot vapour reaches it
    double dTankProbeDeadS = 20.0;   // tank thermometer: mixing dead time
    double dTankProbeLagS = 40.0;    // and its lag
    double dColdLagS = 600.0;        // cooling of a thermometer above the vapour front
    double dPressA = 8.0;            // mm water per kW of vapour
    double dPressB = 4.56;           // mm water per kW^2 of vapour
    double dPressHoldup = 55.0;      // mm water per litre of liquid hold-up in the packing
    double dHoldupL = 0.4;           // hold-up at dHoldupRefW of reflux
    double dHoldupRefW = 1700.0;     // reflux (as condensing power) of the normal load
    double dHoldupLagS = 50.0;       // lag of the hold-up behind the reflux
    double dFloodKW = 2.6;           // vapour power at which the column floods
    double dFloodSlope = 150.0;      // extra mm water per kW above the flooding limit
    double dSurgePeriodS = 30.0;     // period of the surges of a flooded column
    double dFloodSpanKW = 0.005;     // vapour over the limit that floods the packing through
    double dFloodFillS = 60.0;       // lag of the packing's filling and draining
    double dFloodEfficiency = 0.05;  // the plates' efficiency in a column flooded through
    double dBoilRisePerMm = 0.0027;  // rise of the tank's boiling point per mm water

    // Disturbances (none by default). Times in s of the model's clock.
    double dMainsStepPct = 0.0;     // heater power changed by this percentage...
    double dMainsStepAtS = 0.0;     // from this time...
    double dMainsStepForS = 0.0;    // for this long (0: for good)
    double dMainsWanderPct = 0.0;   // a slow sine of the heater power, +- this percentage
    double dMainsWanderS = 3600.0;  // its period
    double dAtmDriftHPa = 0.0;      // the air pressure changes by this much...
    double dAtmDriftS = 10800.0;    // linearly over this time, then stays
    double dBoilPerHPa = 0.026;     // every boiling point follows the air pressure
    double dCoolingStepPct = 0.0;   // < 0: the dephlegmator condenses this much less...
    double dCoolingStepAtS = 0.0;   // from this time (the rest of the vapour leaves by the vent)
};

enum class SimStart { Cold, Hot, Reflux };

// One snapshot of what the sensors see, before noise and quantisation.
struct ColumnState {
    double dTankC = 20.0;       // the liquid
    double dTankProbeC = 20.0;  // what the tank thermometer sees of it
    double dColumnC = 20.0;
    double dTopC = 20.0;
    double dPressureMm = 0.0;     // with the surges of a flooded column
    double dHoldupL = 0.0;        // liquid hold-up of the packing
    double dFloodExcessMm = 0.0;  // the part of the pressure above the flooding limit
    double dFlooded = 0.0;        // 0..1: how far the packing has flooded
    double dVapourW = 0.0;
    double dHotFraction = 0.0;
    double dTankAbv = 0.0;      // strength of what is left in the tank, % by volume
    double dProductL = 0.0;     // product taken so far, litres
    double dProductAbv = 0.0;   // strength of the product taken so far, % by volume
    double dRefluxRatio = 0.0;  // R after the collector; 1e9 stands for full reflux
    bool bBoiling = false;
};

// A signal delayed by a fixed time, kept in slots of `slotS` (each the mean over its slot).
class DelayLine {
public:
    DelayLine(double delayS = 0.0, double slotS = 1.0);
    void Fill(double value);
    // Feeds `dt` seconds of `value`; returns the value of `delay` ago.
    double Push(double value, double dt);
    double Out() const { return n_ ? ring_[head_] : last_; }

private:
    double slot_;
    int n_ = 0, head_ = 0;
    double acc_ = 0.0, fill_ = 0.0, last_ = 0.0;
    std::vector<double> ring_;
};

class ColumnModel {
public:
    explicit ColumnModel(const ColumnParams& params = ColumnParams());

    // Puts the column into a starting stage: cold (all at room temperature), hot (the tank 2 K
    // below its boiling point, column cold) or reflux (boiling at full reflux, column steady at
    // `refluxHeaterPct` heater). Sets time to 0.
    void Start(SimStart stage, double refluxHeaterPct = 70.0);

    // Heater and valve demand in percent; values above 100 act as 100.
    void SetHeaterPct(double pct) { dHeaterPct_ = pct; }
    void SetValvePct(double pct) { dValvePct_ = pct; }

    // Advances the model by `seconds` of simulated time, in steps of at most one second.
    void Advance(double seconds);
    double TimeS() const { return dTime_; }
    // The heads and tails and the receivers the valve fills; from now on the valve fills
    // receiver `n` (0 at the start).
    const Impurities& Impurity() const { return impurities_; }
    void SetReceiver(int n) { impurities_.SetReceiver(n); }
    const ColumnState& State() const { return st_; }
    const ColumnParams& Params() const { return p_; }
    // For a disturbance that starts at a time known only once the run is under way.
    ColumnParams& MutableParams() { return p_; }

    // Bubble point of an ethanol-water liquid at 1 atm, by ethanol mole fraction (table of
    // measured points, linear between them; 100 degC for water, 78.2 degC at the azeotrope).
    static double BoilingPointX(double x);
    // The same by strength in % by volume at 20 degC.
    static double BoilingPointAbv(double abv);
    // Ethanol mole fraction of the vapour in equilibrium with liquid of mole fraction x.
    static double VapourX(double x);
    static double AbvToX(double abv);
    static double XToAbv(double x);

private:
    void Step(double dt);
    void FullRefluxProfile();
    double StepPlates(double dt, double vapour, double draw, double efficiency);
    double PlateC(int n) const;
    double BoilShiftC() const;  // the air pressure's shift of every boiling point
    double CondensedFraction() const;
    void WetPlates();
    double TankX() const;
    double TankHeatCapacity() const;
    void InitDelays();

    ColumnParams p_;
    ColumnState st_;
    double dTime_ = 0.0;
    double dHeaterPct_ = 0.0;
    double dValvePct_ = 0.0;
    double dMe_ = 0.0, dMw_ = 0.0;          // ethanol and water in the tank, kg
    double dProdMe_ = 0.0, dProdMw_ = 0.0;  // ethanol and water taken, kg
    double dHeatInW_ = 0.0;                 // heat into the liquid
    double dDrawF_ = 0.0;                   // draw-off after the collector, mol/s
    double dSurgePhase_ = 0.0;
    DelayLine vapourDelay_, probeDelay_;
    std::vector<double> plateX_;  // liquid ethanol mole fraction per plate, from the tank up
    std::vector<double> ys_;      // their vapour, within a step
    double dCollectorX_ = 0.894;  // the collector's liquid: what the valve draws
    double dXD_ = 0.894;          // the same, as the product's mole fraction
    bool bWetted_ = false;        // the hold-ups have been taken from the charge
    Impurities impurities_;
};
