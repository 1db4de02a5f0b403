// kr52ctl preset … and kr52ctl sensors …: the mode presets and the sensor assignment of the
// profile, edited from a terminal by the same rules as the window and its mode manager.
#include <algorithm>

#include "settings/ModeParams.h"
#include "settings/PresetEdit.h"
#include "settings/ProfileStore.h"
#include "tools/CtlCommand.h"

namespace {

constexpr int kSlots = 8;

using Assignments = CtlAssignments;

std::string SlotName(ProfileStore& profile, int slot) {
    const std::string name = profile.GetProfileString(ModeSectionName(slot), "ModeName", "");
    return IsValidPresetName(name) ? name : "--";
}

// The slot as the mode manager would load it, over the program's defaults.
ModeParams LoadSlot(ProfileStore& profile, int slot) {
    ModeParams p;
    std::string name;
    ReadModeData(profile, slot, p, name);
    return p;
}

// KEY=VALUE arguments; false with a message naming the first that is not one.
bool SplitAssignments(const QStringList& args, Assignments& out, QString& usage) {
    if (args.isEmpty()) {
        usage = QStringLiteral("expects KEY=VALUE...");
        return false;
    }
    for (const QString& a : args)
        if (!CtlAddAssignment(a, out, usage)) return false;
    return true;
}

class PresetList : public CtlProfileCommand {
    int RunOn(ProfileStore& profile, std::string&) override {
        std::string out;
        for (int slot = 0; slot < kSlots; ++slot)
            out += std::to_string(slot) + ' ' + SlotName(profile, slot) + '\n';
        CtlPrint(out);
        return 0;
    }
};

class PresetShow : public CtlProfileCommand {
public:
    explicit PresetShow(int slot) : slot_(slot) {}

private:
    int RunOn(ProfileStore& profile, std::string&) override {
        const ModeParams p = LoadSlot(profile, slot_);
        const std::vector<std::string> missing = MissingPresetKeys(profile, slot_);
        std::string out = "ModeName=" + SlotName(profile, slot_) + '\n';
        for (const auto& [key, value] : PresetValueTexts(p)) {
            std::string comment;
            if (key == "BakMode") comment = BakModeEntries[p.BakMode];
            if (key == "SlivMode") comment = SlivModeEntries[p.SlivMode];
            if (std::find(missing.begin(), missing.end(), key) != missing.end())
                comment += comment.empty() ? "not stored: default" : " (not stored: default)";
            out += key + '=' + value + (comment.empty() ? "" : "  # " + comment) + '\n';
        }
        CtlPrint(out);
        return 0;
    }
    int slot_;
};

class PresetSet : public CtlProfileCommand {
public:
    PresetSet(int slot, Assignments sets) : slot_(slot), sets_(std::move(sets)) {}

private:
    int RunOn(ProfileStore& profile, std::string& reason) override {
        ModeParams p = LoadSlot(profile, slot_);
        std::string name = SlotName(profile, slot_);
        for (const auto& [key, value] : sets_) {
            if (key == "ModeName") {
                name = value;
                continue;
            }
            std::string error;
            SetPresetValue(p, key, value, error);  // checked when the command was parsed
        }
        if (!IsValidPresetName(name)) {
            reason = "preset " + std::to_string(slot_) + " has no name; give ModeName=NAME";
            return 2;
        }
        // Crossed output limits hold the output at one of them whatever the value.
        std::string error;
        if (!CheckPresetLimits(p, error)) {
            reason = error + "; nothing written";
            return 2;
        }
        return WritePreset(profile, slot_, name, p) ? 0 : WriteFailed(reason);
    }
    int slot_;
    Assignments sets_;
};

class PresetCopy : public CtlProfileCommand {
public:
    PresetCopy(int from, int to) : from_(from), to_(to) {}

private:
    int RunOn(ProfileStore& profile, std::string& reason) override {
        if (IsEmptyPresetSlot(profile, from_)) {
            reason = "preset " + std::to_string(from_) + " is empty; see kr52ctl preset list";
            return 2;
        }
        const ModeParams p = LoadSlot(profile, from_);
        return WritePreset(profile, to_, SlotName(profile, from_), p) ? 0 : WriteFailed(reason);
    }
    int from_, to_;
};

class PresetDelete : public CtlProfileCommand {
public:
    explicit PresetDelete(int slot) : slot_(slot) {}

private:
    int RunOn(ProfileStore& profile, std::string& reason) override {
        return DeletePreset(profile, slot_) ? 0 : WriteFailed(reason);
    }
    int slot_;
};

// The assignment as the program uses it: all eight from the profile, or all defaults.
SensAssignment LoadSens(ProfileStore& profile, bool& stored) {
    SensAssignment s;
    stored = LoadSensParams(profile, s);
    if (!stored) s = SensAssignment();
    return s;
}

class SensorsShow : public CtlProfileCommand {
    int RunOn(ProfileStore& profile, std::string&) override {
        bool stored = false;
        const SensAssignment s = LoadSens(profile, stored);
        std::string out;
        if (!stored) out += "# not stored (or incomplete): the program uses these defaults\n";
        for (const auto& [key, value] : SensValueTexts(s)) out += key + '=' + value + '\n';
        CtlPrint(out);
        return 0;
    }
};

class SensorsSet : public CtlProfileCommand {
public:
    explicit SensorsSet(Assignments sets) : sets_(std::move(sets)) {}

private:
    int RunOn(ProfileStore& profile, std::string& reason) override {
        bool stored = false;
        SensAssignment s = LoadSens(profile, stored);
        std::string error;
        for (const auto& [key, value] : sets_) SetSensValue(s, key, value, error);
        // The assignment is read all or nothing: the eight keys are written together.
        return SaveSensParams(profile, s) ? 0 : WriteFailed(reason);
    }
    Assignments sets_;
};

bool ParseSlot(const QString& text, const char* what, int& slot, QString& usage) {
    return CtlParseInt(text, 0, kSlots - 1, what, slot, usage);
}

std::unique_ptr<CtlCommand> ParsePreset(const QStringList& args, QString& usage) {
    const QString sub = args.value(0);
    const QStringList rest = args.mid(1);
    int slot = 0, to = 0;
    if (sub == QLatin1String("list")) {
        if (!CtlExpectArgs(rest, 0, "no arguments after list", usage)) return nullptr;
        return std::make_unique<PresetList>();
    }
    if (sub == QLatin1String("show") || sub == QLatin1String("delete")) {
        if (!CtlExpectArgs(rest, 1, "SLOT", usage) || !ParseSlot(rest[0], "SLOT", slot, usage))
            return nullptr;
        if (sub == QLatin1String("show")) return std::make_unique<PresetShow>(slot);
        return std::make_unique<PresetDelete>(slot);
    }
    if (sub == QLatin1String("copy")) {
        if (!CtlExpectArgs(rest, 2, "FROM TO", usage) || !ParseSlot(rest[0], "FROM", slot, usage) ||
            !ParseSlot(rest[1], "TO", to, usage))
            return nullptr;
        return std::make_unique<PresetCopy>(slot, to);
    }
    if (sub == QLatin1String("set")) {
        if (rest.isEmpty()) {
            usage = QStringLiteral("expects SLOT KEY=VALUE...");
            return nullptr;
        }
        Assignments sets;
        if (!ParseSlot(rest[0], "SLOT", slot, usage) || !SplitAssignments(rest.mid(1), sets, usage))
            return nullptr;
        // Every value is checked before anything is written.
        ModeParams scratch;
        for (const auto& [key, value] : sets) {
            std::string error;
            if (key == "ModeName") {
                if (!IsValidPresetName(value)) {
                    usage = QStringLiteral(
                                "ModeName: '%1' is no name (\"\" and \"--\" mark an "
                                "empty slot)")
                                .arg(QString::fromStdString(value));
                    return nullptr;
                }
            } else if (!SetPresetValue(scratch, key, value, error)) {
                usage = QString::fromStdString(error);
                return nullptr;
            }
        }
        return std::make_unique<PresetSet>(slot, std::move(sets));
    }
    usage =
        sub.isEmpty()
            ? QStringLiteral("expects list, show, set, copy or delete")
            : QStringLiteral("unknown subcommand '%1' (list, show, set, copy, delete)").arg(sub);
    return nullptr;
}

std::unique_ptr<CtlCommand> ParseSensors(const QStringList& args, QString& usage) {
    const QString sub = args.value(0);
    if (sub == QLatin1String("show")) {
        if (!CtlExpectArgs(args.mid(1), 0, "no arguments after show", usage)) return nullptr;
        return std::make_unique<SensorsShow>();
    }
    if (sub == QLatin1String("set")) {
        Assignments sets;
        if (!SplitAssignments(args.mid(1), sets, usage)) return nullptr;
        SensAssignment scratch;
        for (const auto& [key, value] : sets) {
            std::string error;
            if (!SetSensValue(scratch, key, value, error)) {
                usage = QString::fromStdString(error);
                return nullptr;
            }
        }
        return std::make_unique<SensorsSet>(std::move(sets));
    }
    usage = sub.isEmpty() ? QStringLiteral("expects show or set")
                          : QStringLiteral("unknown subcommand '%1' (show, set)").arg(sub);
    return nullptr;
}

std::string Join(const std::vector<std::string>& keys) {
    std::string out, line = "   ";
    for (const auto& k : keys) {
        if (line.size() + k.size() + 1 > 96) {
            out += line + '\n';
            line = "   ";
        }
        line += ' ' + k;
    }
    return out + line + '\n';
}

std::string PresetHelp() {
    return "Usage: kr52ctl [--profile FILE] preset SUBCOMMAND\n\n"
           "The eight mode presets (slots 0..7) of the profile, as the window's mode manager keeps "
           "them.\n\n"
           "Subcommands:\n"
           "  list                    The eight slots, one line each: SLOT NAME (-- for an empty "
           "slot).\n"
           "  show SLOT               The 34 keys of a slot as KEY=VALUE lines, in stored order.\n"
           "  set SLOT KEY=VALUE...   Sets keys of a slot; the others are kept (a new slot starts "
           "from the\n"
           "                          defaults) and the slot is written whole. A new slot needs "
           "ModeName.\n"
           "  copy FROM TO            Copies slot FROM, name and values, into slot TO.\n"
           "  delete SLOT             Empties a slot: ModeName back to --, its values removed.\n\n"
           "Keys (ModeName, then the values in stored order):\n" +
           Join([] {
               std::vector<std::string> k{"ModeName"};
               for (auto& v : PresetValueKeys()) k.push_back(v);
               return k;
           }()) +
           "\nBakMode " + PresetKeyRangeText("BakMode") +
           " (0 Не используется, 1 Мощность, 2 Стабилизация давления, 3 "
           "Стабилизация температуры),\n"
           "SlivMode " +
           PresetKeyRangeText("SlivMode") +
           " (0 Не используется, 1 ШИМ, 2 Тдеф, 3 Ткол, 4 Ткол-Тдеф), *_bOutInverse "
           "and bBrezenhem 0 or 1,\n"
           "iBrezPeriod " +
           PresetKeyRangeText("iBrezPeriod") +
           "; reals are decimal numbers (with '.'), *_dOutHLim and *_dOutLLim " +
           PresetKeyRangeText("PBak_Pid_dOutHLim") +
           ",\n"
           "*_dHLim and *_dLowLim " +
           PresetKeyRangeText("PBak_Pid_dHLim") + ", dBakTMax, dSlivTColMax and dSlivTDefMax " +
           PresetKeyRangeText("dBakTMax") + ", the others\n" + PresetKeyRangeText("dSlivParam") +
           "; a regulator's *_dOutLLim may not lie above its *_dOutHLim. "
           "*_bAntiWindup 0 or 1\n"
           "(1: the integral stops growing while the output is held at a limit; a preset without "
           "the key reads\n"
           "as 0). *_dFilterT " +
           PresetKeyRangeText("PBak_Pid_dFilterT") +
           " (the time constant, in ticks, of a low-pass on the value the regulator\n"
           "acts on; 0, and a preset without the key: none). A bad key or value writes nothing "
           "(exit status 2).\n";
}

std::string SensorsHelp() {
    return "Usage: kr52ctl [--profile FILE] sensors SUBCOMMAND\n\n"
           "The sensor and channel assignment of the profile (the window's \"Запомнить\").\n\n"
           "Subcommands:\n"
           "  show                    The eight keys as KEY=VALUE lines.\n"
           "  set KEY=VALUE...        Sets keys; the eight are always written together (the "
           "others\n"
           "                          keep their current or default values).\n\n"
           "Keys:\n" +
           Join(SensValueKeys()) +
           "\nVirt_TDef_Num, Virt_TCol_Num, Virt_TBak_Num (thermometers), VirtPBak_AdcNum (ADC "
           "input) and\n"
           "VirtPBak_PowNum (heater channel) 0..3; Virt_SlivClapPowNum (valve entry) 0..5; "
           "dAdcPBakShift and\n"
           "dAdcPBakMult decimal numbers. A bad key or value writes nothing (exit status 2).\n";
}

}  // namespace

int CtlTextCommand::Run(Kr52App&, std::string&) {
    CtlPrint(text);
    return 0;
}

std::string CtlCommandHelp(const CtlCommandInfo& info) {
    if (info.help) return info.help();
    std::string text = std::string("Usage: kr52ctl [--port PATH | --simulate] [--trace] ") +
                       info.name + (*info.synopsis ? std::string(" ") + info.synopsis : "") +
                       "\n\n" + info.summary + "\n";
    return text;
}

std::vector<CtlCommandInfo> PresetCommands() {
    return {{"preset", "list | show SLOT | set SLOT KEY=VALUE... | copy FROM TO | delete SLOT",
             "The eight mode presets of the profile (see kr52ctl help preset).", ParsePreset,
             PresetHelp},
            {"sensors", "show | set KEY=VALUE...",
             "The sensor and channel assignment of the profile (see kr52ctl help sensors).",
             ParseSensors, SensorsHelp}};
}
