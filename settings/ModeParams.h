#pragma once
// The regulation parameter set that a mode preset stores, and the sensor and channel assignment.
#include <string>

#include "regulation/Pid.h"

struct ModeParams {
    double dSlivParam = 7.0;
    double dBakNagrevParam = 5.0;
    double dBakTMax = 98.0;
    double dSlivTColMax = 95.0;
    double dSlivTDefMax = 78.6;
    int SlivMode = 0;
    int BakMode = 0;
    PidData PBak_Pid;
    PidData TBak_Pid;
    PidData TClapan_Pid = MakeTClapanDefault();
    int bBrezenhem = 0;
    int iBrezPeriod = 10;

    static PidData MakeTClapanDefault() {
        PidData p;
        p.K_Int = 0.01;
        return p;
    }
};

struct SensAssignment {
    double dAdcPBakShift = 0.0;
    double dAdcPBakMult = 1.0;
    int Virt_TDef_Num = 0;
    int Virt_TCol_Num = 1;
    int Virt_TBak_Num = 2;
    int VirtPBak_AdcNum = 2;
    int VirtPBak_PowNum = 0;
    int Virt_SlivClapPowNum = 1;
};

// The units the values are shown in, as the user's sensor and calibration make them: short
// texts beside the values, on the chart's axes and in the MQTT discovery. The defaults are the
// simulated sensor's.
struct SensUnits {
    std::string TUnit = "°C";
    std::string PBakUnit = "1/32 мм в.ст.";  // the cycle's pressure: regulator, log, chart
    std::string PBakDispUnit = "мм в.ст.";   // the window's tank pressure (the word >> 5)
};

// Combo entries and parameter captions of the heater and draw-off modes.
extern const char* const BakModeEntries[4];
extern const char* const BakModeNames[4];
extern const char* const SlivModeEntries[5];
extern const char* const SlivModeNames[5];
// The caption for a mode, "?" for a mode outside the table.
const char* BakModeName(int mode);
const char* SlivModeName(int mode);

// The three regulators of a preset: the prefix of their keys, the field, the window's title.
struct PresetRegulator {
    const char* prefix;
    PidData ModeParams::*pid;
    const char* title;
};
extern const PresetRegulator kPresetRegulators[3];
// The regulator a loop's mode uses (heater modes 2 and 3, draw-off modes 2..4), or null: the one
// answer to "which regulator does this mode use". A mode with a regulator takes its parameter as
// the regulator's setpoint (a decimal), a mode without one as a whole percent.
const PresetRegulator* LoopRegulator(bool heater, int mode);

// Profile layout: section "SensParams" and sections "Mode0".."Mode7".
bool LoadSensParams(class ProfileStore& profile, SensAssignment& s);
bool SaveSensParams(class ProfileStore& profile, const SensAssignment& s);
// Section "SensParams", keys TUnit, PBakUnit and PBakDispUnit, each on its own: an absent or empty
// key reads as its default.
void LoadSensUnits(class ProfileStore& profile, SensUnits& u);
bool SaveSensUnits(class ProfileStore& profile, const SensUnits& u);
bool WriteModeData(class ProfileStore& profile, int slot, const ModeParams& p,
                   std::string& modeName);
bool ReadModeData(class ProfileStore& profile, int slot, ModeParams& p, std::string& modeName);
std::string ModeSectionName(int slot);

// Two lines (level below 2) or six lines (level 2 and above) naming the parameters of a run.
std::string FormatParamsSummary(const ModeParams& p, int level);

// A real as profile text: "%8.2f" when that reads back as the same value, else enough digits.
std::string FormatProfileReal(double v);
