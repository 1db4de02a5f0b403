#pragma once
// One auto-tuning experiment on one loop of a running controller: it sets up the relay from the
// loop's regulator and mode, hands it to the controller's regulation hook, watches the tick
// records for what must end it, and keeps the proposal until it is applied or refused.
#include <functional>
#include <string>
#include <vector>

#include "controller/Controller.h"
#include "controller/TickRecord.h"
#include "regulation/RelayTuner.h"

struct AutoTuneOptions {
    double dStepPct = 20.0;  // relay step about the base level
    // Begin on the draw-off: its first step (the column's temperature rises steeply with the
    // draw; 20 % of the valve carries it more than 1 K). It grows when the swing is too small.
    double dDrawOffStepPct = 10.0;
    int iTimeLimitS = 7200;            // 2 h
    double dBandC = 2.0;               // temperatures: abort beyond setpoint +- this
    double dBandCounts = 640.0;        // pressure: 20 mm of water in ADC counts (32 per mm)
    double dHysteresisC = 3 * 0.0625;  // vapour thermometers: three thermometer steps
    // The tank's thermometer is noisier (about 0.1 degC sd, a slow wander on top): over the
    // hundreds of readings of one half-period its noise reaches 0.3-0.4 degC, and a narrower
    // band is flipped by it before the tank gets there (the relay then switches on noise,
    // its half-periods do not agree and it may never finish). Eight steps keep it out.
    double dHysteresisTankC = 8 * 0.0625;
    double dHysteresisCounts = 16.0;  // half a mm of water: below the sensor's noise
    // Begin's wait and noise measurement: the dead band is at least this many times the noise
    // measured while the regulator holds the value (the floors above still stand), and the
    // oscillation must swing at least dAmplitudeFactor dead bands.
    double dNoiseFactor = 2.0;
    // The pressure's: its noise is correlated over a few ticks, so the tick-to-tick measure sees
    // about half its sd and two of those let it flip the relay (half-periods that never agree).
    double dNoiseFactorCounts = 3.0;
    double dAmplitudeFactor = 3.0;
    // The model rules' bound on the noise the proposal passes to the heater (K_Prop x the noise
    // measured, percent; NoiseBoundedPi), and the pressure's measurement filter in dead times.
    // Measured on the simulated column over 4-hour checks with and without load steps: AMIGO's
    // gains pass 1.6 % (pressure) and 3.3 % (tank) and give up to twice the IAE of a softer
    // regulator where nothing but the noise disturbs; these bounds came nearest to the best of a
    // grid about them with and without loads while keeping the cold start's overshoot within
    // target (lower bounds overshoot more). A filter on the tank's thermometer (its dead time is
    // over a minute) made both worse.
    // The integral factors (NoiseBoundedPi: the integral no faster than that many closed-loop
    // time scales): the tank's 2.5 with its bound 1.6 % kept every 4-hour check within 1.24 times
    // its grid's best and a cold start within 0.74 K (the bound 2 % with the factor 1 reached 1.39
    // on one seed; 1.6 % with 2 or 3, 1.7 % or 1.8 % with 2.5, each missed 1.3 on some seed; a
    // lower bound with the factor 1 overshot).
    // The pressure's bound takes the noise over the whole experiment (bRelayNoisePressure: the
    // wait's minute and the relay, about their local slope; RelayTuner::RelayNoise), not the
    // minute's alone: over 55 readings of a noise correlated over three ticks the minute's measure
    // scattered by +-10 % from seed to seed, the gain with it and the integral up to twice as much
    // (the nominal column's proposals ranged 0.030 to 0.036 and 0.00029 to 0.00038), while a
    // 4-hour check holds only integrals near 0.0003 within 1.3 times its grid's best both with and
    // without load steps (without, the noise the integral passes on counts; with, the load's
    // integrated error, its step over K_Int). Over five to fifteen times the readings it scatters
    // by +-6 % (0.029 to 0.033, 0.00027 to 0.00033 on seeds 1 to 12). The bound 0.405 % on that
    // measure (which reads 10 to 20 % below the minute's: the held loop's own movement counts
    // there) with the integral factor 0.95 kept every finished row on seeds 1 to 12 within 1.29
    // times its grid's best and the cold start within 38 to 83 counts. The factor bounds the loop's
    // damping (K_Int / K_Prop^2 times K / T), which sets the cold start's overshoot: with a factor
    // of 0.8 (AMIGO's integral in force on most seeds) it reached 121 counts where the model's T
    // came out short. A factor of 1 slowed the integral where the noise read high, and a load step
    // then took longer (1.32 on one seed); the bound 0.39 % reached 1.33 there, 0.42 % 1.31 without
    // loads where the noise read low.
    double dOutputNoisePctPressure = 0.405;
    double dOutputNoisePctTank = 1.6;
    double dNoiseIntegralFactorPressure = 0.95;
    double dNoiseIntegralFactorTank = 2.5;
    double dFilterDeadTimesPressure = 1.0;
    bool bRelayNoisePressure = true;
    // The tank below boiling is an integrator: it loses its heat over hours (the simulated 30 L
    // at 6 W/K: a time constant of about 6 h), which no oscillation of a quarter of an hour
    // measures. Its model is held at the integrator's end (RelayModel); measured from the phase,
    // seeds with a grown step found a lag of 2 to 10 minutes and an integral that overshot a cold
    // start by 2 to 5 K.
    int bTankIntegrating = 1;
    int iSettleLimitS = 7200;  // Begin: refused when the value has not settled by then
    // The rule of the proposal; LoopDefault takes the loop's (AutoTune::DefaultRule).
    TuneRule rule = TuneRule::LoopDefault;
};

// The noise of a series of readings, one a tick: the standard deviation about its trend, from
// the spread of the differences of consecutive readings (so a slow trend or the regulator's
// swing does not count). A noise correlated over several ticks counts only with its part that
// changes from one tick to the next: the part that can flip the relay back on the next tick.
double MeasureNoise(const double* values, int n);

class AutoTune : public TickListener {
public:
    explicit AutoTune(Controller& c);
    ~AutoTune() override;  // a running experiment is aborted and the loop handed back
    AutoTune(const AutoTune&) = delete;
    AutoTune& operator=(const AutoTune&) = delete;

    // Whether `loop` can be tuned now (monitoring running, not halted, the loop switched on in a
    // mode with a regulator); else false with the reason.
    static bool CanStart(const Controller& c, ::Loop loop, std::string& why);
    // Starts the relay on `loop` at once from its regulator's recent mean output, with the
    // options' dead bands as they are; false with the reason.
    bool Start(::Loop loop, const AutoTuneOptions& options, std::string& error);
    // Starts as a user does: first waits (the regulator keeps the loop) until the value has
    // stayed within a quarter of its band of the setpoint for kLeadTicks, measures its noise
    // over them, then sets the relay's dead band from that noise and starts it, or refuses
    // with the reason (the levels do not fit the output limits, the noise leaves no room in
    // the band, the regulator is held at a limit and the value does not come). False with
    // the reason when it cannot even wait (as Start).
    bool Begin(::Loop loop, const AutoTuneOptions& options, std::string& error);
    // Ends a running experiment (or the wait), the old coefficients kept and the loop handed
    // back.
    void Abort(const std::string& reason);

    // Ticks of the wait with the value near its setpoint: about a minute.
    static constexpr int kLeadTicks = 55;

    // Waiting (Begin) or relaying.
    bool Running() const { return bSettling_ || tuner_.Running(); }
    bool Settling() const { return bSettling_; }
    bool Done() const { return tuner_.GetState() == RelayTuner::State::Done; }
    bool Aborted() const { return bRefused_ || tuner_.GetState() == RelayTuner::State::Aborted; }
    // Ended during Begin's wait (refused by what it measured, or aborted): the relay never ran.
    bool EndedWaiting() const { return bRefused_; }
    // Refused by what Begin measured (the noise, the limits), not ended by an abort.
    bool Refused() const { return bRefused_ && bMeasuredRefusal_; }
    bool RelayStarted() const { return bRelayStarted_; }
    // Why it was refused or aborted.
    const std::string& Reason() const { return bRefused_ ? reason_ : tuner_.AbortReason(); }
    // Begin's measurements (0 until made): the noise's sd, the dead band and the step, in the
    // regulator's unit and percent.
    double Noise() const { return dNoise_; }
    // The noise over the wait's readings and the relay's (when Done), and the one the proposal's
    // bound takes.
    double RelayNoise() const { return tuner_.RelayNoise(); }
    double BoundNoise() const { return tuner_.BoundNoise(); }
    double Hysteresis() const { return tuner_.Settings().dHysteresis; }
    double StepPct() const { return tuner_.StepInForce(); }
    double SettleElapsedS() const { return iSettleTicks_ * kMonitorPeriodMs / 1000.0; }
    const RelayTuner& Tuner() const { return tuner_; }
    ::Loop Loop() const { return loop_; }
    double ElapsedS() const { return tuner_.Ticks() * kMonitorPeriodMs / 1000.0; }
    // The regulator's coefficients when the experiment started, and the proposal (when Done).
    PidCoefficients Old() const { return old_; }
    // The rule each loop is proposed by unless another is asked for: AMIGO from the identified
    // model for the heater's loops (pressure and tank), Ziegler-Nichols's gain with half its
    // integral time (far shorter than Tyreus-Luyben's) for the draw-off.
    static TuneRule DefaultRule(::Loop loop) {
        return loop == ::Loop::DrawOff ? TuneRule::ShortIntegral : TuneRule::Amigo;
    }
    // The rule in force: the options' or, by default, the loop's; Tyreus-Luyben for a model's
    // rule when the experiment gave no model.
    TuneRule RuleInForce() const {
        const TuneRule r =
            options_.rule == TuneRule::LoopDefault ? DefaultRule(loop_) : options_.rule;
        const bool modelRule = r == TuneRule::Amigo || r == TuneRule::Simc;
        return modelRule && !tuner_.Model().Valid() ? TuneRule::TyreusLuyben : r;
    }
    // Another rule for the proposal (the window's choice after the experiment); not once applied.
    void SetRule(TuneRule rule) { options_.rule = rule; }
    PidCoefficients Proposed() const { return tuner_.ProposedBy(RuleInForce()); }
    const char* Rule() const { return TuneRuleName(RuleInForce()); }
    // The model identified from the experiment (valid when Done).
    ProcessModel Model() const { return tuner_.Model(); }
    // Writes the proposal into the loop's regulator of the mode in force (and so into what the
    // mode manager stores); false unless Done and not yet applied.
    bool Apply();

    // Called after each tick record seen while running, and once when the experiment ends.
    std::function<void(const AutoTune&)> OnProgress;

    void OnTickRecord(const TickRecord& record) override;

private:
    void Finish();
    bool StartRelay(::Loop loop, const AutoTuneOptions& o, double hysteresis, bool measured,
                    std::string& error);
    void Settle(const TickRecord& r);
    void Refuse(const std::string& reason, bool measured = true);
    std::string ColumnGuard(double tCol);

    Controller& c_;
    RelayTuner tuner_;
    ::Loop loop_ = ::Loop::Heater;
    AutoTuneOptions options_;
    PidCoefficients old_;
    bool bListening_ = false;
    bool bApplied_ = false;
    bool bSettling_ = false;
    bool bRefused_ = false;
    bool bMeasuredRefusal_ = false;
    bool bRelayStarted_ = false;
    std::string reason_;
    int iSettleTicks_ = 0;
    std::vector<double> lead_;  // the readings of the wait, while near
    // The distance to the setpoint over the last minute while the error asks the output one way
    // (iHeldDir_: +1 more, -1 less), and on which of those ticks the output was at that limit.
    std::vector<double> held_;
    std::vector<bool> heldAt_;
    int iHeldDir_ = 0;
    double dNoise_ = 0.0;
    bool bColumnRef_ = false;
    double dColumnRef_ = 0.0;  // the column thermometer when the draw-off's relay started
};
