#pragma once
// The profile section "Alarms": the buzzer switch, its period and the temperatures' dead band.
class ProfileStore;

struct AlarmSettings {
    int bBeep = 1;        // the box's buzzer sounds for unacknowledged alarms
    int iBeepPeriod = 9;  // ticks between beeps (about 10 s); 0: only at the onset
    double dAlarmDeadband =
        0.25;  // degrees below the limit a temperature must fall to count as gone
};

// Each key read on its own: a missing key, a stored -1, or a value out of range (a negative
// period or dead band) keeps the default. True when every key was present and valid.
bool LoadAlarmSettings(ProfileStore& profile, AlarmSettings& s);
// True when every key was written.
bool SaveAlarmSettings(ProfileStore& profile, const AlarmSettings& s);
