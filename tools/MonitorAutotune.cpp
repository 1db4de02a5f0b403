#include "tools/MonitorAutotune.h"

#include <cmath>
#include <ostream>

#include "run/ColumnRun.h"
#include "settings/CNumber.h"
#include "settings/ModeParams.h"
#include "settings/PresetEdit.h"
#include "settings/PresetKeys.h"
#include "settings/ProfileStore.h"

namespace {

// The keys of its regulator the tuner owns, with the value it stores in each: it writes these and
// nothing else. A key the tuner comes to own is added here.
struct TunedKey {
    const char* suffix;
    double PidCoefficients::*value;
};
const TunedKey kTunedKeys[] = {
    {"_K_Prop", &PidCoefficients::K_Prop},
    {"_K_Int", &PidCoefficients::K_Int},
    {"_K_Dif", &PidCoefficients::K_Dif},
};

}  // namespace

MonitorAutotune::MonitorAutotune(ColumnRun& run, Loop loop, const AutoTuneOptions& options,
                                 std::ostream& out)
    : run_(run), c_(run.Ctl()), loop_(loop), options_(options), out_(out) {}

bool MonitorAutotune::AfterTick() {
    if (!refused_.empty()) return false;
    if (!bBegun_) {
        // The wait and the noise measurement are the tuner's own (as in the window's).
        std::string error;
        bBegun_ = true;
        const bool begun = run_.StartTuning(loop_, options_, error);
        tune_ = run_.Tuning();
        if (!begun) {
            refused_ = error;
            return false;
        }
        return true;
    }
    bWaiting_ = tune_->Settling();
    if (bWaiting_) return true;
    if (!bStarted_ && tune_->RelayStarted()) {
        bStarted_ = true;
        const RelaySettings& s = tune_->Tuner().Settings();
        out_ << CFormat(
                    "AUTOTUNE %s started: setpoint %.6g, relay %.4g..%.4g %%, noise %.3g, "
                    "hysteresis %.3g, step %.3g %%, waited %.0fs",
                    LoopName(loop_), s.dSetpoint, s.dLow, s.dHigh, tune_->Noise(), s.dHysteresis,
                    s.dStep, tune_->SettleElapsedS())
             << '\n'
             << std::flush;
    }
    const RelayTuner& t = tune_->Tuner();
    if (t.HalfPeriods() != iLastHalf_ && tune_->Running()) {
        iLastHalf_ = t.HalfPeriods();
        out_ << CFormat("AUTOTUNE %s half-periods=%d Ku=%.4g Tu=%.1fs step=%.3g%% elapsed=%.0fs",
                        LoopName(loop_), iLastHalf_, t.Ku(), t.TuS(), t.StepInForce(),
                        tune_->ElapsedS())
             << '\n'
             << std::flush;
    }
    return tune_->Running();
}

bool MonitorAutotune::Finish(ProfileStore& profile, int slot, bool dryRun, std::ostream& err) {
    // A run that ends first (its ticks, a signal) ends the experiment too.
    // Still waiting after the last tick: the end of the run (not the switch-off it brings).
    const bool waiting = !bBegun_ || bWaiting_;
    run_.AbortTuning("the run ended");
    const char* name = LoopName(loop_);
    if (!tune_ || !tune_->Done()) {
        const std::string why = !refused_.empty() ? refused_
                                : waiting         ? std::string("the run ended first")
                                                  : tune_->Reason();
        out_ << "AUTOTUNE " << name << " aborted: " << why << '\n' << std::flush;
        return false;
    }
    const PidCoefficients k = tune_->Proposed();
    const ProcessModel m = tune_->Model();
    out_ << CFormat("AUTOTUNE %s done: noise %.3g over the wait and the relay", name,
                    tune_->RelayNoise())
         << '\n';
    out_ << CFormat("AUTOTUNE %s model K=%.4g L=%.1fs T=%.1fs rule=%s", name, m.K, m.L, m.T,
                    tune_->Rule())
         << '\n';
    out_ << CFormat(
                "AUTOTUNE %s Ku=%.4g Tu=%.1fs K_Prop=%.4g K_Int=%.4g K_Dif=%.4g "
                "bAntiWindup=%d dFilterT=%.4g rule=%s",
                name, tune_->Tuner().Ku(), tune_->Tuner().TuS(), k.K_Prop, k.K_Int, k.K_Dif,
                k.bAntiWindup, k.dFilterT, tune_->Rule())
         << '\n'
         << std::flush;
    if (slot < 0 || dryRun) return true;
    // Read, changed and written under the profile's lock, from the file as it is now, and only
    // the keys the tuner owns: an edit made during the run is kept.
    auto fail = [&](const std::string& why) {
        err << "kr52ctl: monitor: --autotune: " << why << "; nothing stored\n" << std::flush;
        return false;
    };
    ProfileTransaction t(profile);
    if (!t.Ok()) return fail(t.Error());
    if (IsEmptyPresetSlot(profile, slot))
        return fail("preset " + std::to_string(slot) + " was emptied during the run");
    const bool heater = loop_ == Loop::Heater;
    const PresetRegulator* r = LoopRegulator(heater, heater ? c_.BakMode : c_.SlivMode);
    if (!r) return fail("the mode has no regulator");
    const std::string section = ModeSectionName(slot);
    bool written = true;
    for (const TunedKey& key : kTunedKeys)
        written &= profile.WriteProfileString(section, r->prefix + std::string(key.suffix),
                                              FormatProfileReal(k.*key.value));
    // The conditional integration is the tuner's too: written when on, left out when off (as a
    // preset without it reads).
    const std::string antiWindup = r->prefix + std::string("_bAntiWindup");
    if (k.bAntiWindup)
        written &= profile.WriteProfileInt(section, antiWindup, 1);
    else if (profile.HasKey(section, antiWindup))
        written &= profile.RemoveKey(section, antiWindup);
    // The measurement filter likewise: written when proposed, left out when 0.
    const std::string filter = r->prefix + std::string(kPidFilterT.suffix);
    if (k.dFilterT > 0.0)
        written &= profile.WriteProfileString(section, filter, FormatProfileReal(k.dFilterT));
    else if (profile.HasKey(section, filter))
        written &= profile.RemoveKey(section, filter);
    const std::vector<std::string> missing = MissingPresetKeys(profile, slot);
    std::string error = "preset " + std::to_string(slot) + " could not be written";
    if (!t.Commit() || !written) {
        if (!t.Error().empty()) error += ": " + t.Error();
        err << "kr52ctl: monitor: --autotune: " << error << '\n' << std::flush;
        return false;
    }
    out_ << "AUTOTUNE " << name << " stored in preset " << slot << '\n' << std::flush;
    if (!missing.empty()) {
        err << "kr52ctl: monitor: --autotune: preset " << slot
            << " holds only some of its keys; the others are defaults:";
        for (const std::string& key : missing) err << ' ' << key;
        err << '\n' << std::flush;
    }
    return true;
}
