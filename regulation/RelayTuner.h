#pragma once
// The relay experiment of the auto-tuner: while it runs it replaces one loop's regulator output
// (the cuts after that output still act), switches the output between two levels each time the
// measured value crosses the setpoint, measures the oscillation that results and proposes PID
// coefficients from it. Counts ticks, as the regulator does; seconds only where it reports.
#include <string>
#include <vector>

#include "regulation/Pid.h"

struct RelaySettings {
    double dSetpoint = 0.0;  // the value the relay switches about (the regulator's setpoint)
    double dLow = 0.0;       // the two output levels, percent
    double dHigh = 100.0;
    // > 0: the levels follow the process: after each half-period they are set again to the mean
    // output of the last whole period +- this step, held within dOutLo..dOutHi, so the relay
    // oscillates about the output that holds the setpoint however far the start level was from
    // it. 0 keeps dLow and dHigh (a valve that only opens and shuts).
    double dStep = 0.0;
    double dOutLo = 0.0, dOutHi = 100.0;
    double dHysteresis = 0.25;   // half-width of the dead band about the setpoint, measured unit
    double dBand = 2.0;          // abort when the value leaves setpoint +- this
    int iTimeLimitTicks = 6545;  // abort after this many steps (2 h of 1.1 s ticks)
    int bOutInverse = 0;         // as the regulator's: the high level while the value is below the
                                 // setpoint, or, when set, while it is above
    double dTickS = 1.1;         // seconds per tick, for the reported period
    // > 0 (with dStep > 0): the oscillation must reach this amplitude (the first harmonic's,
    // measured unit). After a whole oscillation below it the step grows, up to dStepMax; at
    // dStepMax, swings below half of it three half-periods in a row end the experiment (the
    // noise leaves no measurable swing).
    double dMinAmplitude = 0.0;
    double dStepMax = 100.0;
    double dNoise = 0.0;  // the noise measured before the experiment (sd, measured unit; 0: none)
    // With dNoise: the model rules' proposal keeps the noise it passes to the output, K_Prop x
    // dNoise, at most this (percent; 0: no bound; see NoiseBoundedPi), and proposes a measurement
    // filter of this many dead times (0: none), seen by the rule as more dead time.
    double dOutputNoisePct = 0.0;
    double dFilterDeadTimes = 0.0;
    double dNoiseIntegralFactor = 1.0;  // NoiseBoundedPi's integral factor
    int bIntegrating = 0;               // the model held at the integrator's end (RelayModel)
    // With dNoise: the bound takes the noise measured over the wait's readings and the relay's
    // together (RelayNoise), not dNoise.
    bool bBoundByRelayNoise = false;
    // The readings of the wait before the relay, one a tick, the last on the tick before its
    // first: counted into RelayNoise.
    std::vector<double> leadValues;
};

// The levels base - step and base + step, held within 0..100 and the regulator's output limits.
void RelayLevels(double base, double step, const PidData& pid, double& low, double& high);

// Coefficients for the regulator's own form (positional, K_Int and K_Dif per tick) from the
// ultimate gain (percent per measured unit) and the ultimate period (seconds).
struct PidCoefficients {
    double K_Prop = 0, K_Int = 0, K_Dif = 0;
    int bAntiWindup = 0;  // the regulator's conditional integration
    double dFilterT = 0;  // the regulator's measurement filter, ticks (0: none)
};
// Tyreus-Luyben PI: Kc = Ku / 3.2, Ti = 2.2 Tu. Chosen for slow thermal processes with dead time:
// Ziegler-Nichols (Kc = 0.45 Ku, Ti = Tu / 1.2) leaves a quarter-amplitude decay that a boiling
// tank turns into swings of the heater, and a differential term on a 1/16 degC thermometer kicks.
PidCoefficients TyreusLuybenPi(double ku, double tuS, double tickS);
// Ziegler-Nichols PI: Kc = 0.45 Ku, Ti = Tu / 1.2. On the draw-off's column thermometer
// Tyreus-Luyben's integral (2.2 Tu, about half an hour) leaves the column off its setpoint for
// long after each disturbance; a grid of PI coefficients about it measured best with about 1.4
// times its gain and 4 times its integral, which this rule gives without load steps.
PidCoefficients ZieglerNicholsPi(double ku, double tuS, double tickS);
// Ziegler-Nichols's gain with half its integral time (Kc = 0.45 Ku, Ti = Tu / 2): the draw-off's
// rule. On the column thermometer the grid of PI coefficients about Ziegler-Nichols's measured best
// with about twice its integral when the heater's power steps (the mains 10 % low for an hour)
// and about its own without; this integral keeps both within 1.3 times the grid's best.
PidCoefficients ShortIntegralPi(double ku, double tuS, double tickS);
// Tyreus-Luyben PID (Kc = Ku / 2.2, Ti = 2.2 Tu, Td = Tu / 6.3), for comparison in the report.
PidCoefficients TyreusLuybenPid(double ku, double tuS, double tickS);

// A first-order process with dead time: gain K (measured unit per percent of output), dead time L
// and time constant T in seconds. Valid when all three are above 0.
struct ProcessModel {
    double K = 0, L = 0, T = 0;
    bool Valid() const { return K > 0 && L > 0 && T > 0; }
};
// The model through the point a relay measures: the process's dead time `deadS` (the time from a
// switch of the relay to the value's turn), and at the oscillation's frequency 2 pi / tuS the gain
// pi a / (4 d) (a the first harmonic's amplitude, d the relay's half-amplitude) and the phase
// -pi + asin(eps / peak) (a dead band eps turns the crossing that far ahead). The time constant
// follows from the phase, the gain from the magnitude. A process with more lag than a first-order
// one with that dead time (the phase left for the lag exceeds what one lag gives) is held at
// T = 20 / w: nearly an integrator, where only K / T and L tell the rule anything.
// `integrating`: the process is known to be one (a tank below boiling loses its heat over hours),
// held there whatever the phase says: near -90 degrees of lag the phase measured (the dead time's
// and the dead band's share are each uncertain by a tenth of a radian) cannot tell a lag of a few
// dead times from an integrator, and a rule's integral follows that lag.
ProcessModel RelayModel(double d, double a, double eps, double peak, double tuS, double deadS,
                        bool integrating = false);
// PI from the model, by AMIGO (Astrom and Hagglund): K Kc = 0.15 + (0.35 - L T / (L + T)^2) T / L,
// Ti = 0.35 L + 13 L T^2 / (T^2 + 12 L T + 7 L^2).
PidCoefficients AmigoPi(const ProcessModel& m, double tickS);
// PI from the model, by SIMC (Skogestad) with the closed loop's time constant equal to the dead
// time: Kc = T / (2 K L), Ti = min(T, 8 L).
PidCoefficients SimcPi(const ProcessModel& m, double tickS);

// `c` with its gain bounded so that the sensor's noise (sd `noise`, measured unit) moves the output
// by at most `outputNoisePct` (percent), and its integral time at least `integralFactor` times the
// closed loop's time scale at that gain, T / (K Kc). Without a load step the error of a loop on a
// noisy sensor is mostly that noise, turned into real swings by the regulator's gain and integral;
// a rule's coefficients for disturbances go past the best there by twice. Unchanged when within the
// bound.
PidCoefficients NoiseBoundedPi(const PidCoefficients& c, const ProcessModel& m, double noise,
                               double outputNoisePct, double tickS, double integralFactor = 1.0);

// The noise of a series of readings, one a tick, about its local slope: the sd of the tick-to-tick
// part, as from independent readings (the spread of the differences of consecutive readings about
// their mean over the 2 half + 1 differences around each, so the slope of a relay's oscillation
// does not count, its turns little). 0 with fewer than 2 half + 3 readings.
double NoiseAboutSlope(const double* values, int n, int half = 3);

// The rules a proposal can be made by; the loop's own is the default.
enum class TuneRule { LoopDefault, TyreusLuyben, ZieglerNichols, Amigo, Simc, ShortIntegral };
// "tyreus-luyben", "ziegler-nichols", "amigo", "simc", "short-integral" ("default" for
// LoopDefault).
const char* TuneRuleName(TuneRule rule);
// The rule of that name; false for any other name.
bool ParseTuneRule(const std::string& name, TuneRule& rule);

class RelayTuner {
public:
    enum class State { Idle, Running, Done, Aborted };

    // Starts an experiment; the first Step decides the first level. False (and nothing started)
    // when the levels do not differ.
    bool Start(const RelaySettings& settings);
    // One tick: the measured value in, the output for this tick out. Ends the experiment (Done or
    // Aborted) on the tick that decides it; after that it returns the last output unchanged.
    double Step(double value);
    // Ends a running experiment as aborted; the first reason stands.
    void Abort(const std::string& reason);

    State GetState() const { return state_; }
    bool Running() const { return state_ == State::Running; }
    const std::string& AbortReason() const { return abortReason_; }
    const RelaySettings& Settings() const { return s_; }

    int Ticks() const { return iTicks_; }
    // The first-harmonic amplitude of the value over ticks (from, to]: the amplitude of the
    // sine the relay's square wave drives, free of the noise and the wave's corners.
    double HarmonicAmplitude(int from, int to) const;
    // Half the peak-to-peak of the value over ticks (from, to], smoothed over 5 ticks.
    double PeakAmplitude(int from, int to) const;
    // Half-periods completed since the first switch.
    int HalfPeriods() const { return switches_.empty() ? 0 : int(switches_.size()) - 1; }
    // The latest estimates (0 until a whole oscillation has been seen); when Done, the result.
    double Ku() const { return dKu_; }
    double TuS() const { return dTuTicks_ * s_.dTickS; }
    double Amplitude() const { return dAmplitude_; }
    // The mean output over the oscillations of the result (valid when Done): the level that
    // holds the process at the setpoint.
    double MeanOutput() const { return dMeanOutput_; }
    // The proposed coefficients (valid when Done) by Tyreus-Luyben, or with `zieglerNichols` by
    // that rule, rounded to 4 significant digits, with the conditional integration on (a PI
    // tuned for the held loop winds up from a cold start).
    PidCoefficients Proposed(bool zieglerNichols = false) const;
    // By any rule (LoopDefault reads as Tyreus-Luyben): the model's rules from Model(), the
    // others from Ku and Tu; rounded and flagged as Proposed(). All 0 when the rule's figures are
    // not there (no model). The model's rules with a noise measured: the settings' measurement
    // filter and noise bound (on BoundNoise) applied.
    PidCoefficients ProposedBy(TuneRule rule) const;
    // The mean time from a switch to the value's turn over the oscillations of the result, in
    // seconds: the process's dead time (valid when Done).
    double DeadTimeS() const { return dDeadTicks_ * s_.dTickS; }
    // The first-order model with dead time through the point measured (valid when Done).
    ProcessModel Model() const { return model_; }
    // The step in force (grown from the settings' when the oscillation was too small).
    double StepInForce() const { return s_.dStep; }
    // The noise over the wait's readings and all the relay's (NoiseAboutSlope over 7 ticks; valid
    // when Done): five or more times the readings of the wait alone.
    double RelayNoise() const { return dRelayNoise_; }
    // The noise the model rules' bound takes: the settings' dNoise, or with bBoundByRelayNoise
    // RelayNoise (when measured).
    double BoundNoise() const {
        return s_.bBoundByRelayNoise && dRelayNoise_ > 0 ? dRelayNoise_ : s_.dNoise;
    }

    static constexpr int kOscillations = 3;     // agreeing oscillations needed
    static constexpr double kAgreement = 0.10;  // spread allowed, relative to the mean
    // Oscillations beyond the kOscillations needed, at one step, before an experiment whose
    // periods or amplitudes never agree ends (the loop is disturbed or not a simple lag).
    static constexpr int kExtraOscillations = 12;
    // Time without a crossing, in units of the longest half-period seen (at least the wait
    // before the levels move, three times over), that ends the experiment.
    static constexpr int kStuckWaits = 3;

private:
    void OnSwitch();
    int MinDwell() const;
    int StuckTicks() const;

    RelaySettings s_;
    State state_ = State::Idle;
    std::string abortReason_;
    int iTicks_ = 0;
    bool bHigh_ = false;
    int iLastSwitch_ = 0;
    int iLastShift_ = 0;
    double dStuckRef_ = 0.0;  // |Delta| when the wait on the level began
    double dFar_ = 0.0;       // farthest the value went since, against the level in force
    double dOut_ = 0.0;
    // Tick of every switch, and every value measured (value i at tick i + 1).
    std::vector<int> switches_;
    std::vector<int> shifts_;  // ticks at which a wait moved the levels
    std::vector<double> values_, outputs_;
    double dMeanOutput_ = 0.0;
    double dKu_ = 0.0, dTuTicks_ = 0.0, dAmplitude_ = 0.0;
    double dDeadTicks_ = 0.0;
    double dRelayNoise_ = 0.0;
    ProcessModel model_;
    // Ticks from the switch that began half-period `end` to the value's turn within it.
    double TurnTicks(int end) const;
    int iCountFrom_ = 0;  // the switch from which oscillations count (the last change of step)
    int iSmall_ = 0;      // consecutive half-periods whose swing was too small at the largest step
    double dSwingAtGrowth_ = 0.0;  // the swing that last grew the step (0: none yet)
};

// `v` rounded to 4 significant digits (0 stays 0): finer than any process tells apart, and
// what a user can read and type back.
double RoundSignificant4(double v);

// The ultimate gain from a relay's half-amplitude `d` (output), the oscillation's first-harmonic
// amplitude `a`, its peak amplitude `peak` and the relay's dead band `eps` (half-width): the relay
// with a dead band meets the process at -pi a / (4 d) (sqrt(1 - r^2) + j r), r = eps / peak (the
// value reaches the band's edge on the way to its peak), not on the negative real axis; the
// gain 4 d / (pi a sqrt(1 - r^2)) stands for the crossing of its real part (r held below 0.9).
double RelayUltimateGain(double d, double a, double eps, double peak);
