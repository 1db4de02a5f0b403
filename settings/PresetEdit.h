#pragma once
// Editing a mode preset and the sensor assignment by their stored key names, as the terminal
// commands do. Values are checked as the program would load them, more strictly than a load:
// an integer must be a whole decimal number within its range, a real a finite decimal, and a
// regulator's limits must lie within the ranges of its coefficient dialog. (CParseDecimal is the
// rule for a real.)
#include <string>
#include <utility>
#include <vector>

#include "settings/ModeParams.h"

class ProfileStore;

using KeyTexts = std::vector<std::pair<std::string, std::string>>;

// "" and "--" name no preset (the placeholder of an empty slot).
bool IsValidPresetName(const std::string& name);
// A slot that holds no preset: its "ModeName" is absent, empty or "--".
bool IsEmptyPresetSlot(ProfileStore& profile, int slot);

// The value keys (the 33 of the layout, then the three optional anti-wind-up flags), in stored
// order.
std::vector<std::string> PresetValueKeys();
// The values as text: reals as stored (without the padding), integers in decimal.
KeyTexts PresetValueTexts(const ModeParams& p);
// The range an edit takes for the key, "min..max" ("" for an unknown key).
std::string PresetKeyRangeText(const std::string& key);
// Sets one value key from text. False on an unknown key or a bad value, with `error` naming it;
// `p` is unchanged then.
bool SetPresetValue(ModeParams& p, const std::string& key, const std::string& text,
                    std::string& error);
// The value keys of the slot that a load would not take (absent, or out of range).
std::vector<std::string> MissingPresetKeys(ProfileStore& profile, int slot);

// False, naming the keys, when a regulator's output low limit lies above its high limit.
bool CheckPresetLimits(const ModeParams& p, std::string& error);
// The value keys a run reads with the heater and/or the draw-off switched on, by their modes.
std::vector<std::string> PresetKeysUsed(const ModeParams& p, bool heater, bool drawOff);
// Writes the slot whole: "ModeName", then the value keys. True when every write succeeded.
bool WritePreset(ProfileStore& profile, int slot, const std::string& name, const ModeParams& p);
// Empties the slot: "ModeName" back to "--" and the value keys removed.
bool DeletePreset(ProfileStore& profile, int slot);

// The eight keys of the sensor assignment, in stored order.
std::vector<std::string> SensValueKeys();
KeyTexts SensValueTexts(const SensAssignment& s);
bool SetSensValue(SensAssignment& s, const std::string& key, const std::string& text,
                  std::string& error);
