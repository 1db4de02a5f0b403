#pragma once
// A kr52ctl command: its arguments are checked before anything is opened or sent, then it runs
// against the application object. A new command lives in its own file and adds its entries to
// AllCommands() in kr52ctl_main.cpp.
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Kr52App;

class CtlCommand {
public:
    virtual ~CtlCommand() = default;
    // Returns the exit status: 0 success, 1 a device or port failure with `reason` set (printed
    // as "kr52ctl: COMMAND: REASON").
    virtual int Run(Kr52App& app, std::string& reason) = 0;
};

// A command that only prints a text (its help): it runs without the application object, so
// nothing is opened or written.
class CtlTextCommand : public CtlCommand {
public:
    explicit CtlTextCommand(std::string text) : text(std::move(text)) {}
    int Run(Kr52App&, std::string&) override;
    std::string text;
};

struct CtlCommandInfo {
    const char* name;
    const char* synopsis;  // the arguments, e.g. "CHANNEL VALUE"
    const char* summary;
    // Checks `args`; on a usage error returns null and a message naming the offending value.
    std::unique_ptr<CtlCommand> (*parse)(const QStringList& args, QString& usage);
    // The command's usage with a line for each option; null: built from synopsis and summary.
    std::string (*help)() = nullptr;
};

// `kr52ctl help NAME` and `kr52ctl NAME --help`.
std::string CtlCommandHelp(const CtlCommandInfo& info);
// preset list|show|set|copy|delete and sensors show|set: the profile from a terminal.
std::vector<CtlCommandInfo> PresetCommands();
// program list|show|set|copy|delete: the run programs of the profile.
std::vector<CtlCommandInfo> ProgramCommands();

// read-power, read-adc, read-temp, write-power, write-channel, beep, write-eeprom, loopback.
std::vector<CtlCommandInfo> DeviceCommands();

// Writes text to stdout as it is (the program's own output); a failure is remembered.
void CtlPrint(const std::string& text);
// Whether anything written to stdout was lost (flushing what is left); `error` the errno.
bool CtlOutputFailed(int& error);
// Parses a decimal integer in lo..hi; otherwise a usage message naming `what` and the text.
bool CtlParseInt(const QString& text, int lo, int hi, const char* what, int& value, QString& usage);

// Exactly n arguments; otherwise "expects SYNOPSIS".
bool CtlExpectArgs(const QStringList& args, int n, const char* synopsis, QString& usage);

using CtlAssignments = std::vector<std::pair<std::string, std::string>>;
// One KEY=VALUE argument added to `out`; false with a message naming it when it is not one.
bool CtlAddAssignment(const QString& arg, CtlAssignments& out, QString& usage);

class ProfileStore;

// A settings command: it never opens the port, and the port's settings are not written back at
// exit, so a refused command leaves the profile as it was.
class CtlProfileCommand : public CtlCommand {
public:
    // The whole command is one transaction: what it reads and what it writes are one state of
    // the file, and a command running at the same time waits for it (or fails, saying so).
    int Run(Kr52App& app, std::string& reason) final;

protected:
    virtual int RunOn(ProfileStore& profile, std::string& reason) = 0;
    static int WriteFailed(std::string& reason);
};
