#pragma once
// One auto-tuning experiment on one loop of a running controller: it sets up the relay from the
// loop's regulator and mode, hands it to the controller's regulation hook, watches the tick
// records for what must end it, and keeps the proposal until it is applied or refused.
#include <functional>
#include <string>

#include "controller/Controller.h"
#include "controller/TickRecord.h"
#include "regulation/RelayTuner.h"

struct AutoTuneOptions {
    double dStepPct = 20.0;            // relay step about the base level
    int iTimeLimitS = 7200;            // 2 h
    double dBandC = 2.0;               // temperatures: abort beyond setpoint +- this
    double dBandCounts = 640.0;        // pressure: 20 mm of water in ADC counts (32 per mm)
    double dHysteresisC = 3 * 0.0625;  // vapour thermometers: three thermometer steps
    // The tank's thermometer is noisier (about 0.1 degC sd, a slow wander on top): over the
    // hundreds of readings of one half-period its noise reaches 0.3-0.4 degC, and a narrower
    // band is flipped by it before the tank gets there (the relay then switches on noise,
    // its half-periods do not agree and it may never finish). Eight steps keep it out.
    double dHysteresisTankC = 8 * 0.0625;
    double dHysteresisCounts = 16.0;   // half a mm of water: below the sensor's noise
};

class AutoTune : public TickListener {
public:
    explicit AutoTune(Controller& c);
    ~AutoTune() override;  // a running experiment is aborted and the loop handed back
    AutoTune(const AutoTune&) = delete;
    AutoTune& operator=(const AutoTune&) = delete;

    // Whether `loop` can be tuned now (monitoring running, not halted, the loop switched on in a
    // mode with a regulator); else false with the reason.
    static bool CanStart(const Controller& c, TuneLoop loop, std::string& why);
    // Starts on `loop` from its regulator's last output; false with the reason.
    bool Start(TuneLoop loop, const AutoTuneOptions& options, std::string& error);
    // Ends a running experiment, the old coefficients kept and the loop handed back.
    void Abort(const std::string& reason);

    bool Running() const { return tuner_.Running(); }
    bool Done() const { return tuner_.GetState() == RelayTuner::State::Done; }
    bool Aborted() const { return tuner_.GetState() == RelayTuner::State::Aborted; }
    const RelayTuner& Tuner() const { return tuner_; }
    TuneLoop Loop() const { return loop_; }
    double ElapsedS() const { return tuner_.Ticks() * kMonitorPeriodMs / 1000.0; }
    // The regulator's coefficients when the experiment started, and the proposal (when Done).
    PidCoefficients Old() const { return old_; }
    PidCoefficients Proposed() const { return tuner_.Proposed(); }
    // Writes the proposal into the loop's regulator of the mode in force (and so into what the
    // mode manager stores); false unless Done and not yet applied.
    bool Apply();

    // Called after each tick record seen while running, and once when the experiment ends.
    std::function<void(const AutoTune&)> OnProgress;

    void OnTickRecord(const TickRecord& record) override;

private:
    void Finish();

    Controller& c_;
    RelayTuner tuner_;
    TuneLoop loop_ = TuneLoop::Heater;
    PidCoefficients old_;
    bool bListening_ = false;
    bool bApplied_ = false;
};
