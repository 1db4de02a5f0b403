#pragma once
// A lumped model of a batch rectification run: a heated tank of ethanol and water, a packed
// column with a total condenser (the dephlegmator) on top and a draw-off valve under it.
//
// Units: temperatures degC, power W, time s, masses kg, molar flows mol/s, pressure mm of water.
//
// Tank (before boiling):   C dT/dt = Ph - UA (T - Troom)
//   C = m_w cp_w + m_e cp_e + C_vessel, Ph = dHeaterPowerW x heater% / 100.
// Tank (boiling): T = Tb(x_B) + dBoilRisePerMm x P; the net power boils the mixture:
//   Qboil = Ph - UA (T - Troom) - C dTb/dt,  vapour power Qv follows Qboil with lag dVapourLagS;
//   molar vapour flow V = Qv / lambda(y), lambda the molar latent heat of the vapour.
// Back-pressure:  P = a Qv + b Qv^2 (Qv in kW); above dFloodKW another dFloodSlope per kW, the
//   readings turn unstable and the column loses plates (flooding).
// Column warm-up: the hot length h (0..1 of the height) grows as
//   dh/dt = (Qv - G h (Taz - Troom)) / (C_col (Taz - Troom));
//   a thermometer below the vapour front reads the room (cooling with dColdLagS).
// Separation: iPlates equilibrium plates over the tank, constant molar overflow, reflux ratio
//   R = (V - D) / D with D = min(valve% x valve flow, V) the draw-off. The steady profile comes
//   from stepping up the plates (McCabe-Thiele) for the x_D at which the top vapour equals the
//   product; the column thermometer sits on plate iColumnPlate, the dephlegmator's on the top.
//   Plate temperatures are bubble points Tb(x); they follow the steady profile with the lags
//   dColumnLagS and dTopLagS (minutes: hold-up of the packing).
// Draw-off removes D mol/s of composition x_D from the tank, so the tank strips over a run.
#include <cstdint>

struct ColumnParams {
    double dChargeL = 30.0;          // tank charge, litres
    double dAbv = 40.0;              // strength of the charge, % by volume
    double dRoomC = 20.0;            // room temperature
    double dHeaterPowerW = 3000.0;   // heater power at 100 % of its channel
    double dVesselJK = 5000.0;       // heat capacity of the empty tank
    double dTankLossWK = 4.0;        // tank heat loss per kelvin over the room
    double dColumnJK = 3000.0;       // heat capacity of tube and packing
    double dColumnLossWK = 0.9;      // loss of the whole hot column per kelvin over the room
    int iPlates = 15;                // equilibrium plates over the tank
    int iColumnPlate = 4;            // plate of the column thermometer, counted from the tank
    double dValveLph = 6.0;          // draw-off through the open valve, litres of product per hour
    double dVapourLagS = 30.0;       // lag of the vapour flow behind the net power
    double dColumnLagS = 120.0;      // lag of the column temperature behind the steady profile
    double dTopLagS = 240.0;         // lag of the dephlegmator temperature
    double dSensorLagS = 10.0;       // thermometer lag when hot vapour reaches it
    double dColdLagS = 600.0;        // cooling of a thermometer above the vapour front
    double dPressA = 12.0;           // mm water per kW of vapour
    double dPressB = 4.0;            // mm water per kW^2 of vapour
    double dFloodKW = 2.6;           // vapour power at which the column floods
    double dFloodSlope = 150.0;      // extra mm water per kW above the flooding limit
    double dBoilRisePerMm = 0.0027;  // rise of the tank's boiling point per mm water
};

enum class SimStart { Cold, Hot, Reflux };

// One snapshot of what the sensors see, before noise and quantisation.
struct ColumnState {
    double dTankC = 20.0;
    double dColumnC = 20.0;
    double dTopC = 20.0;
    double dPressureMm = 0.0;     // without the flooding jitter
    double dFloodExcessMm = 0.0;  // the part of the pressure above the flooding limit
    double dVapourW = 0.0;
    double dHotFraction = 0.0;
    double dTankAbv = 0.0;      // strength of what is left in the tank, % by volume
    double dProductL = 0.0;     // product taken so far, litres
    double dProductAbv = 0.0;   // strength of the product taken so far, % by volume
    double dRefluxRatio = 0.0;  // R; 1e9 stands for full reflux
    bool bBoiling = false;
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
    const ColumnState& State() const { return st_; }
    const ColumnParams& Params() const { return p_; }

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
    double SteadyTemps(double refluxRatio, int plates, double& xD, double& tCol,
                       double& tTop) const;
    double TankX() const;
    double TankHeatCapacity() const;

    ColumnParams p_;
    ColumnState st_;
    double dTime_ = 0.0;
    double dHeaterPct_ = 0.0;
    double dValvePct_ = 0.0;
    double dMe_ = 0.0, dMw_ = 0.0;            // ethanol and water in the tank, kg
    double dProdMe_ = 0.0, dProdMw_ = 0.0;    // ethanol and water taken, kg
    double dColProf_ = 0.0, dTopProf_ = 0.0;  // lagged profile temperatures
    double dXD_ = 0.894;                      // last product mole fraction
    bool bProfileInit_ = false;
    int iSolvedPlates_ = -1;  // the last solved steady profile, reused while it holds
    double dSolvedR_ = 0.0, dSolvedAt_ = 0.0, dSolvedCol_ = 0.0, dSolvedTop_ = 0.0;
};
