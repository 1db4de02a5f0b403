#pragma once
// The two run alarms judged from the tick record's values alone: the dephlegmator's cooling lost
// and the column flooding. Each is fed the successful ticks and says whether its condition is
// present; the lifecycle raises, latches and clears them as it does the others.
#include <string>

#include "controller/TickRecord.h"

struct ColumnWatchSettings {
    // Cooling lost: the top risen by dCoolRiseK within minutes (over its follower of
    // dCoolFollowS; twice that once the column is stripped) up to the column's temperature
    // within dCoolBandK, or above it. Gone once the top is dCoolBandK plus the alarms' dead
    // band below the column again.
    double dCoolBandK = 0.2;
    double dCoolRiseK = 0.5;
    double dCoolFollowS = 300.0;
    // Flooding: the pressure's tick-to-tick noise at dFloodNoiseFactor times its usual, or the
    // pressure dFloodPressPct % above what the heater's power gave so far. Gone below
    // dFloodGoneFactor times the usual noise and dFloodGonePct % over the usual pressure.
    double dFloodNoiseFactor = 2.5;
    double dFloodGoneFactor = 1.8;
    double dFloodPressPct = 30.0;
    double dFloodGonePct = 15.0;
};

class CoolingWatch {
public:
    // True while the condition is present.
    bool Step(const TickRecord& r, double dt, const ColumnWatchSettings& s, double deadband);
    bool Armed() const { return bArmed_; }
    // The limit the top was judged against (the column less the band).
    double Limit() const { return dLimit_; }

private:
    bool bArmed_ = false, bCondition_ = false;
    double dSteadyS_ = 0.0, dSteadyMin_ = 0.0, dSteadyMax_ = 0.0;
    double dTopFast_ = 0.0;    // the top's follower over minutes
    double dTopSmooth_ = 0.0;  // the top over some ticks, for its steadiness
    double dColRef_ = 0.0;     // the column while it holds, following the air pressure
    double dLimit_ = 0.0;
};

class FloodWatch {
public:
    bool Step(const TickRecord& r, double dt, const ColumnWatchSettings& s);
    // What it judged: the pressure's noise (rms of its tick-to-tick change, in its counts) and
    // its usual value; the pressure and what the power gives.
    double Noise() const;
    double UsualNoise() const;
    double Pressure() const { return dP_; }
    double UsualPressure() const;
    bool Learnt() const { return dLearntS_ >= kLearnS; }

private:
    static constexpr double kLearnS = 600.0;  // a usual figure needs this long at the boil
    bool bCondition_ = false;
    bool bPrev_ = false;
    double dPrevP_ = 0.0;
    double dMs_ = 0.0, dUsualMs_ = 0.0;  // mean square of the change, now and usually
    double dP_ = 0.0, dPow_ = 0.0;       // pressure and power, smoothed
    double dLagPow_ = 0.0;               // the power through the vapour path's lag
    double dRatio_ = 0.0;                // usual pressure per power^1.5
    double dLearntS_ = 0.0;
};
