#include "tools/MonitorAutotune.h"

#include <cmath>
#include <ostream>

#include "settings/CNumber.h"
#include "settings/ModeParams.h"
#include "settings/PresetEdit.h"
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

const char* TuneLoopName(TuneLoop loop) { return loop == TuneLoop::Heater ? "heater" : "draw-off"; }

MonitorAutotune::MonitorAutotune(Controller& c, TuneLoop loop, const AutoTuneOptions& options,
                                 std::ostream& out)
    : c_(c), loop_(loop), options_(options), out_(out), tune_(c) {}

bool MonitorAutotune::AfterTick() {
    if (!refused_.empty()) return false;
    if (!bStarted_) {
        // The lead: a minute of regulated ticks with the value within a quarter of the band of
        // its setpoint, so that the regulator's mean output is about the level that holds it.
        const PidLog& log = loop_ == TuneLoop::Heater ? c_.PidBakLog : c_.PidClapLog;
        const bool pressure = loop_ == TuneLoop::Heater && c_.BakMode == 2;
        const double band =
            pressure ? options_.dBandCounts * std::fabs(c_.dAdcPBakMult) : options_.dBandC;
        const bool near = std::fabs(log.CuVal - log.SeVal) <= band / 4;
        if (c_.LastTickRecord().kind == TickRecord::Kind::Tick) iTicks_ = near ? iTicks_ + 1 : 0;
        if (iTicks_ < kLeadTicks) return true;
        std::string error;
        bStarted_ = true;
        if (!tune_.Start(loop_, options_, error)) {
            refused_ = error;
            return false;
        }
        const RelaySettings& s = tune_.Tuner().Settings();
        out_ << CFormat("AUTOTUNE %s started: setpoint %.6g, relay %.4g..%.4g %%",
                        TuneLoopName(loop_), s.dSetpoint, s.dLow, s.dHigh)
             << '\n'
             << std::flush;
        return true;
    }
    const RelayTuner& t = tune_.Tuner();
    if (t.HalfPeriods() != iLastHalf_ && tune_.Running()) {
        iLastHalf_ = t.HalfPeriods();
        out_ << CFormat("AUTOTUNE %s half-periods=%d Ku=%.4g Tu=%.1fs elapsed=%.0fs",
                        TuneLoopName(loop_), iLastHalf_, t.Ku(), t.TuS(), tune_.ElapsedS())
             << '\n'
             << std::flush;
    }
    return tune_.Running();
}

void MonitorAutotune::OnAlarmEvent(const AlarmEvent& event) {
    if (event.Event == AlarmEvent::Type::Alarm && tune_.Running())
        tune_.Abort("alarm: " + event.Text);
}

bool MonitorAutotune::Finish(ProfileStore& profile, int slot, bool dryRun, std::ostream& err) {
    // A run that ends first (its ticks, a signal) ends the experiment too.
    if (tune_.Running()) tune_.Abort("the run ended");
    const char* name = TuneLoopName(loop_);
    if (!tune_.Done()) {
        const std::string why = !refused_.empty() ? refused_
                                : !bStarted_      ? std::string("the run ended first")
                                                  : tune_.Tuner().AbortReason();
        out_ << "AUTOTUNE " << name << " aborted: " << why << '\n' << std::flush;
        return false;
    }
    const PidCoefficients k = tune_.Proposed();
    out_ << CFormat("AUTOTUNE %s Ku=%.4g Tu=%.1fs K_Prop=%.4g K_Int=%.4g K_Dif=%.4g", name,
                    tune_.Tuner().Ku(), tune_.Tuner().TuS(), k.K_Prop, k.K_Int, k.K_Dif)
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
    const bool heater = loop_ == TuneLoop::Heater;
    const PresetRegulator* r = LoopRegulator(heater, heater ? c_.BakMode : c_.SlivMode);
    if (!r) return fail("the mode has no regulator");
    const std::string section = ModeSectionName(slot);
    bool written = true;
    for (const TunedKey& key : kTunedKeys)
        written &= profile.WriteProfileString(section, r->prefix + std::string(key.suffix),
                                              FormatProfileReal(k.*key.value));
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
