#pragma once
// `kr52ctl monitor --autotune heater|draw-off`: one auto-tuning experiment in a headless run, its
// progress and result lines, and the preset write at the end.
#include <iosfwd>
#include <memory>
#include <string>

#include "controller/AutoTune.h"

class ColumnRun;
class ProfileStore;

// The experiment is the run's (an alarm aborts it there); this starts it and says how it goes.
class MonitorAutotune {
public:
    MonitorAutotune(ColumnRun& run, Loop loop, const AutoTuneOptions& options, std::ostream& out);
    // After each tick: starts the experiment when the lead is over, prints a progress line for
    // each half-period. False once the experiment has ended (the run ends then).
    bool AfterTick();
    // At the end of the run (loops still on or not): the result line, and with `slot` >= 0 and
    // not `dryRun`, the coefficients written into that preset's regulator of the mode in force.
    // False when the experiment did not finish (aborted, refused or cut short): exit status 1.
    bool Finish(ProfileStore& profile, int slot, bool dryRun, std::ostream& err);

private:
    ColumnRun& run_;
    Controller& c_;
    Loop loop_;
    AutoTuneOptions options_;
    std::ostream& out_;
    AutoTune* tune_ = nullptr;  // the run's, once begun
    int iLastHalf_ = 0;
    bool bBegun_ = false;
    bool bWaiting_ = false;
    bool bStarted_ = false;
    std::string refused_;
};
