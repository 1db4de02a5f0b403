#include "regulation/Pid.h"

#include <algorithm>
#include <cmath>

namespace {

// Upper bound first, then lower: a lower limit above the upper one wins, and a NaN comes out as
// the lower limit (it is not >= anything).
double Bound(double v, double low, double high) {
    if (v > high) v = high;
    if (!(v >= low)) v = low;
    return v;
}

// One step of the measurement filter: exp(-1/T) of the old output stays, so a step reaches
// 1 - exp(-n/T) of its height after n ticks. Not a number, or not above 0: no filter.
double Filtered(double filtered, double current, double T) {
    if (!(T > 0.0)) return current;
    return current + (filtered - current) * std::exp(-1.0 / T);
}

}  // namespace

void ResetPid(PidData& pid, double setpoint) {
    pid.Int = 0.0;
    pid.OldVal = 0.0;
    pid.bFirstStepAfterReset = true;
    pid.SeVal = setpoint;
}

void ChangeSetpoint(PidData& pid, double setpoint, double current, double output) {
    pid.SeVal = setpoint;
    if (pid.bFirstStepAfterReset) return;
    // The value the last step acted on: the filter's output, when it filters.
    if (pid.dFilterT > 0.0) current = pid.dFiltered;
    const double delta = pid.bOutInverse ? current - setpoint : setpoint - current;
    const double prop = Bound(delta * pid.K_Prop, pid.dLowLim, pid.dHLim);
    pid.OldVal = delta;
    // The step adds delta * K_Int to the integral before it sums the terms.
    pid.Int = Bound(output - prop - delta * pid.K_Int, pid.dLowLim, pid.dHLim);
}

double CalcPid(PidData& pid, double current, PidLog& log, PidObserver* observer) {
    // The filter starts at the first step's value after a reset: a reset does not bump it.
    pid.dFiltered =
        pid.bFirstStepAfterReset ? current : Filtered(pid.dFiltered, current, pid.dFilterT);
    const double acted = pid.dFilterT > 0.0 ? pid.dFiltered : current;
    double Delta = pid.bOutInverse ? acted - pid.SeVal : pid.SeVal - acted;
    if (pid.bFirstStepAfterReset) {
        pid.OldVal = Delta;
        pid.bFirstStepAfterReset = false;
    }
    double Dif = (Delta - pid.OldVal) * pid.K_Dif;
    const double oldInt = pid.Int;
    pid.Int = Delta * pid.K_Int + pid.Int;
    double Prop = Delta * pid.K_Prop;
    pid.OldVal = Delta;
    Dif = Bound(Dif, pid.dLowLim, pid.dHLim);
    pid.Int = Bound(pid.Int, pid.dLowLim, pid.dHLim);
    Prop = Bound(Prop, pid.dLowLim, pid.dHLim);
    if (pid.bAntiWindup) {
        // The integral grows only as far as the output stays within its limits; one that is
        // already beyond them (the other terms fell) is kept, not pulled back.
        const double room = pid.Int - oldInt;
        if (room > 0 && Dif + pid.Int + Prop > pid.dOutHLim)
            pid.Int = std::max(oldInt, std::min(pid.Int, pid.dOutHLim - Prop - Dif));
        else if (room < 0 && Dif + pid.Int + Prop < pid.dOutLLim)
            pid.Int = std::min(oldInt, std::max(pid.Int, pid.dOutLLim - Prop - Dif));
    }
    double Res = Dif + pid.Int + Prop;
    Res = Bound(Res, pid.dOutLLim, pid.dOutHLim);
    if (observer) observer->ShowValues(pid, current, Dif, Prop, Res);
    log.CuVal = current;
    log.SeVal = pid.SeVal;
    log.Delta = Delta;
    log.Prop = Prop;
    log.Int = pid.Int;
    log.Dif = Dif;
    log.Res = Res;
    return Res;
}
