/*
 * Moves the alarm settings between an AlarmSettings value and one profile section, each way inside
 * a ProfileTransaction; loading checks every value by itself and puts the struct's default in
 * place of a bad one.
 */
#include "alarms/AlarmSettings.h"

#include <cmath>

#include "settings/CNumber.h"
#include "settings/ModeParams.h"
#include "settings/ProfileStore.h"

namespace {
constexpr const char* kSection = "Alarms";
}

bool LoadAlarmSettings(ProfileStore& profile, AlarmSettings& s) {
    const AlarmSettings defaults;
    ProfileTransaction t(profile);  // one state of the file
    if (!t.Ok()) {                  // the profile cannot be read now: the defaults
        s = defaults;
        return false;
    }
    bool all = true;
    // -1 lies outside the accepted values here and for the period below, so an absent key takes
    // the same branch as a bad one.
    const int beep = profile.GetProfileInt(kSection, "bBeep", -1);
    if (beep == 0 || beep == 1)
        s.bBeep = beep;
    else {
        s.bBeep = defaults.bBeep;
        all = false;
    }
    const int period = profile.GetProfileInt(kSection, "iBeepPeriod", -1);
    if (period >= 0)
        s.iBeepPeriod = period;
    else {
        s.iBeepPeriod = defaults.iBeepPeriod;
        all = false;
    }
    const std::string band = profile.GetProfileString(kSection, "dAlarmDeadband", "");
    const double v = CAtof(band);
    // Infinity and NaN are refused too: a stored -0.5 gives 0.25 and a false result, while the
    // other two fields keep what was read.
    if (!band.empty() && std::isfinite(v) && v >= 0 && v != -1)
        s.dAlarmDeadband = v;
    else {
        s.dAlarmDeadband = defaults.dAlarmDeadband;
        all = false;
    }
    return all;
}

bool SaveAlarmSettings(ProfileStore& profile, const AlarmSettings& s) {
    ProfileTransaction t(profile);  // one whole change of the file
    if (!t.Ok()) return false;
    // Any non-zero bBeep is stored as 1, since loading accepts only 0 and 1.
    bool all = profile.WriteProfileInt(kSection, "bBeep", s.bBeep ? 1 : 0);
    // The write stands left of && so that it still runs after an earlier one failed.
    all = profile.WriteProfileInt(kSection, "iBeepPeriod", s.iBeepPeriod) && all;
    all = profile.WriteProfileString(kSection, "dAlarmDeadband",
                                     FormatProfileReal(s.dAlarmDeadband)) &&
          all;
    // Commit is likewise called whatever the writes returned; success needs both.
    return t.Commit() && all;
}
