#pragma once
// A discrete positional PID regulator, stepped once per monitoring tick: the tick is the unit of
// time of the integral and differential coefficients.

struct PidData {
    double SeVal = 0.0;   // setpoint; written only by ResetPid
    double OldVal = 0.0;  // Delta of the previous step
    double Int = 0.0;     // integral sum, within [dLowLim, dHLim] after every step
    double K_Prop = 10.0;
    double K_Int = 0.1;       // per tick
    double K_Dif = 1000.0;    // per tick
    double dHLim = 200.0;     // upper bound of each of the three terms
    double dLowLim = -200.0;  // lower bound of each of the three terms
    double dOutHLim = 100.0;
    double dOutLLim = 0.0;
    int bOutInverse = 0;  // non-zero: Delta = current - setpoint
    // Non-zero: conditional integration. While the output is held at one of its limits and the
    // error pushes it further that way, the integral does not grow (it grows at most to the value
    // that brings the output to the limit). 0, the default, leaves the step exactly as without it:
    // each term bounded by dLowLim..dHLim alone, which bounds the proportional and differential
    // terms too and so cannot keep the integral from winding up from a cold start.
    int bAntiWindup = 0;
    // > 0: the measured value the regulator acts on passes a first-order low-pass of this time
    // constant, in ticks (63 % of a step after dFilterT ticks); the cuts and alarms, the log's
    // measured value and the live values keep the raw reading. 0, the default, leaves the step
    // exactly as without it.
    double dFilterT = 0.0;

private:
    // Set by ResetPid: the next step takes its own Delta as the previous one, so a reset never
    // kicks the output to a signal limit.
    bool bFirstStepAfterReset = false;
    double dFiltered = 0.0;  // the filter's output; started at the first step's value

    friend void ResetPid(PidData& pid, double setpoint);
    friend void ChangeSetpoint(PidData& pid, double setpoint, double current, double output);
    friend double CalcPid(PidData& pid, double current, struct PidLog& log,
                          class PidObserver* observer);
};

// The seven values of a loop's latest step, in log order.
struct PidLog {
    double CuVal = 0.0;
    double SeVal = 0.0;
    double Delta = 0.0;
    double Prop = 0.0;
    double Int = 0.0;
    double Dif = 0.0;
    double Res = 0.0;
};

// Receives every step's results (the live-values window).
class PidObserver {
public:
    virtual ~PidObserver() = default;
    virtual void ShowValues(const PidData& pid, double current, double dif, double prop,
                            double res) = 0;
};

void ResetPid(PidData& pid, double setpoint);
// One step; returns the bounded output Res.
double CalcPid(PidData& pid, double current, PidLog& log, PidObserver* observer = nullptr);

// A new setpoint for a regulator that has stepped since its reset, taken without a bump: the
// integral is set so that a step at `current` (the last step's value) gives `output` (its result)
// again, and that step sees no derivative. Before the first step only the setpoint changes.
void ChangeSetpoint(PidData& pid, double setpoint, double current, double output);
