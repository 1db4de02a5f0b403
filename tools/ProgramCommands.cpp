// kr52ctl program …: the run programs of the profile, edited from a terminal as presets are.
#include "program/ProgramStore.h"
#include "settings/ProfileStore.h"
#include "tools/CtlCommand.h"

namespace {

using Assignments = CtlAssignments;

// A profile command that can say a program is not there.
class ProgramProfileCommand : public CtlProfileCommand {
protected:
    static int NoProgram(const std::string& name, std::string& reason) {
        reason = "no program '" + name + "'; see kr52ctl program list";
        return 2;
    }
};

class ProgramList : public ProgramProfileCommand {
    int RunOn(ProfileStore& profile, std::string&) override {
        std::string out;
        for (const auto& n : ProgramNames(profile)) out += n + '\n';
        CtlPrint(out);
        return 0;
    }
};

class ProgramShow : public ProgramProfileCommand {
public:
    explicit ProgramShow(std::string name) : name_(std::move(name)) {}

private:
    int RunOn(ProfileStore& profile, std::string& reason) override {
        RunProgram p;
        std::vector<std::string> unread;
        if (!ReadProgram(profile, name_, p, &unread)) return NoProgram(name_, reason);
        std::string out = "Name=" + p.Name + '\n';
        for (const auto& [key, value] : ProgramValueTexts(p)) {
            bool bad = false;
            for (const auto& u : unread) bad = bad || u == key;
            out += key + '=' + value + (bad ? "  # unreadable in the profile: default" : "") + '\n';
        }
        const std::string problem = CheckProgram(p);
        if (!problem.empty()) out += "# cannot run: " + problem + '\n';
        CtlPrint(out);
        return 0;
    }
    std::string name_;
};

class ProgramSet : public ProgramProfileCommand {
public:
    ProgramSet(std::string name, Assignments sets)
        : name_(std::move(name)), sets_(std::move(sets)) {}

private:
    int RunOn(ProfileStore& profile, std::string& reason) override {
        RunProgram p;
        if (!ReadProgram(profile, name_, p)) p = DefaultProgram();  // a new one
        p.Name = name_;
        for (const auto& [key, value] : sets_)
            if (!SetProgramValue(p, key, value, reason)) return 2;
        const std::string problem = CheckProgram(p);
        if (!problem.empty()) {
            reason = problem + "; nothing written";
            return 2;
        }
        return WriteProgram(profile, p) ? 0 : WriteFailed(reason);
    }
    std::string name_;
    Assignments sets_;
};

class ProgramCopy : public ProgramProfileCommand {
public:
    ProgramCopy(std::string from, std::string to) : from_(std::move(from)), to_(std::move(to)) {}

private:
    int RunOn(ProfileStore& profile, std::string& reason) override {
        RunProgram p;
        if (!ReadProgram(profile, from_, p)) return NoProgram(from_, reason);
        p.Name = to_;
        return WriteProgram(profile, p) ? 0 : WriteFailed(reason);
    }
    std::string from_, to_;
};

class ProgramDelete : public ProgramProfileCommand {
public:
    explicit ProgramDelete(std::string name) : name_(std::move(name)) {}

private:
    int RunOn(ProfileStore& profile, std::string& reason) override {
        RunProgram p;
        if (!ReadProgram(profile, name_, p)) return NoProgram(name_, reason);
        return DeleteProgram(profile, name_) ? 0 : WriteFailed(reason);
    }
    std::string name_;
};

bool ParseName(const QString& text, const char* what, std::string& name, QString& usage) {
    name = text.toStdString();
    if (IsValidProgramName(name)) return true;
    usage = QStringLiteral(
                "%1: '%2' is no program name (1..40 characters, none of ; / \\ =, no "
                "blank at either end)")
                .arg(QLatin1String(what), text);
    return false;
}

std::unique_ptr<CtlCommand> ParseProgram(const QStringList& args, QString& usage) {
    const QString sub = args.value(0);
    const QStringList rest = args.mid(1);
    std::string name, to;
    if (sub == QLatin1String("list")) {
        if (!CtlExpectArgs(rest, 0, "no arguments after list", usage)) return nullptr;
        return std::make_unique<ProgramList>();
    }
    if (sub == QLatin1String("show") || sub == QLatin1String("delete")) {
        if (!CtlExpectArgs(rest, 1, "NAME", usage) || !ParseName(rest[0], "NAME", name, usage))
            return nullptr;
        if (sub == QLatin1String("show")) return std::make_unique<ProgramShow>(name);
        return std::make_unique<ProgramDelete>(name);
    }
    if (sub == QLatin1String("copy")) {
        if (!CtlExpectArgs(rest, 2, "FROM TO", usage) || !ParseName(rest[0], "FROM", name, usage) ||
            !ParseName(rest[1], "TO", to, usage))
            return nullptr;
        return std::make_unique<ProgramCopy>(name, to);
    }
    if (sub == QLatin1String("set")) {
        if (rest.size() < 2) {
            usage = QStringLiteral("expects NAME KEY=VALUE...");
            return nullptr;
        }
        if (!ParseName(rest[0], "NAME", name, usage)) return nullptr;
        Assignments sets;
        RunProgram scratch = DefaultProgram();
        for (const QString& a : rest.mid(1)) {
            if (!CtlAddAssignment(a, sets, usage)) return nullptr;
            // The keys and values are checked here; the stage numbers against the stored
            // program when it runs.
            std::string error;
            const auto& [key, value] = sets.back();
            if (!(key.size() > 1 && key[0] == 'S' && key[1] >= '1' && key[1] <= '9') &&
                !SetProgramValue(scratch, key, value, error)) {
                usage = QString::fromStdString(error);
                return nullptr;
            }
        }
        return std::make_unique<ProgramSet>(name, std::move(sets));
    }
    usage =
        sub.isEmpty()
            ? QStringLiteral("expects list, show, set, copy or delete")
            : QStringLiteral("unknown subcommand '%1' (list, show, set, copy, delete)").arg(sub);
    return nullptr;
}

std::string ProgramHelp() {
    return "Usage: kr52ctl [--profile FILE] program SUBCOMMAND\n\n"
           "The run programs of the profile (kr52ctl monitor --program NAME runs one). A profile "
           "without\n"
           "programs offers \"default\", stored when it is first written.\n\n"
           "Subcommands:\n"
           "  list                    The programs' names, one a line.\n"
           "  show NAME               The program's keys as KEY=VALUE lines, in stored order.\n"
           "  set NAME KEY=VALUE...   Sets keys; the others are kept (a new program starts from "
           "the default\n"
           "                          one) and the program is written whole.\n"
           "  copy FROM TO            Copies program FROM as TO.\n"
           "  delete NAME             Removes a program.\n\n"
           "Keys: ValveMlMin (mL a minute with the valve open: the calibration), "
           "ChargeAlcoholMl,\n"
           "HoldMaxMin (a longer hold ends the program), FloodStepPct (the heater's step down "
           "when the\n"
           "column floods), Stages (their count, the end last), and per stage n:\n"
           "  SnKind        heat-up, stabilisation, heads, body, tails or end\n"
           "  SnHeaterMode  1 power, 2 pressure, 3 tank temperature; SnHeater its parameter\n"
           "  SnValve       the valve's opening in % (Bresenham), 0 closed\n"
           "  SnRiseK       heat-up: the column's rise that ends it\n"
           "  SnBandK SnHoldMin  stabilisation, body after a stop: the column holds within the "
           "band so long\n"
           "  SnVolumeMl    heads, body, tails: the fraction's volume that ends it (0 none)\n"
           "  SnAlcoholPct  heads: a share of the charge's alcohol that ends it (0 none)\n"
           "  SnDeltaK      body: the valve closes above the reference by more than this\n"
           "  SnOpenFactor  body: the opening times this after each stop (0..1)\n"
           "  SnRefRiseK    body: a new reference above the first by more ends the body\n"
           "  SnTankEndC    body, tails: the tank temperature that ends it (0 none)\n"
           "  SnMaxMin      every stage: its maximum time; reaching it ends the program\n"
           "A bad key or value, or a program that cannot run, writes nothing (exit status 2).\n";
}

}  // namespace

std::vector<CtlCommandInfo> ProgramCommands() {
    return {{"program", "list | show NAME | set NAME KEY=VALUE... | copy FROM TO | delete NAME",
             "The run programs of the profile (see kr52ctl help program).", ParseProgram,
             ProgramHelp}};
}
