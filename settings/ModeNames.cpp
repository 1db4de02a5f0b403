#include "settings/ModeParams.h"

const char* const BakModeEntries[4] = {"Не используется", "Мощность (ШИМ, % )",
                                       "Стабилизация давления", "Стабилизация температуры"};
const char* const BakModeNames[4] = {"Не используется", "Мощность(%)", "Давление", "Темп.Бака"};
const char* const SlivModeEntries[5] = {"Не используется", "ШИМ (% открытия клапана)",
                                        "Стабилизация Тдеф", "СтабилизацияТкол",
                                        "Стабилизация Ткол-Тдеф"};
const char* const SlivModeNames[5] = {"Не используется", "ШИМ(%)", "Тдефлегм", "Тколонны",
                                      "Ткол-Тдеф"};

const char* BakModeName(int mode) { return mode >= 0 && mode < 4 ? BakModeNames[mode] : "?"; }

const char* SlivModeName(int mode) { return mode >= 0 && mode < 5 ? SlivModeNames[mode] : "?"; }

const PresetRegulator kPresetRegulators[3] = {
    {"PBak_Pid", &ModeParams::PBak_Pid, "ПИД давления бака"},
    {"TBak_Pid", &ModeParams::TBak_Pid, "ПИД температуры бака"},
    {"TClapan_Pid", &ModeParams::TClapan_Pid, "ПИД стабилизации отбора"},
};

const PresetRegulator* LoopRegulator(bool heater, int mode) {
    if (heater)
        return mode == 2 ? &kPresetRegulators[0] : mode == 3 ? &kPresetRegulators[1] : nullptr;
    return mode >= 2 && mode <= 4 ? &kPresetRegulators[2] : nullptr;
}
