#pragma once
// `kr52ctl monitor`: the controller of the main window run without a window, for hours, from a
// terminal. It drives the core exactly as the window's handlers do: the same form, transfers,
// cycle and data log.
#include <QStringList>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "regulation/RelayTuner.h"
#include "remote/MqttSettings.h"
#include "tools/MonitorOutput.h"

struct CtlCommandInfo;

class Kr52hrd;
class ProfileStore;

struct MonitorOptions {
    int iSlot = -1;                // --preset, -1 none
    int iLevel = 0;                // --level
    long long iTickMs = 1100;      // --tick-ms; 0 back to back
    long long iTicks = -1;         // --ticks; -1 until a signal or a halt
    long long iRestartAfter = -1;  // --restart-after seconds; -1 a halt ends the run
    long long iOffTimeout = 60;    // --off-timeout seconds for the switch-off's confirmation
    std::string LogPath;           // --log; empty none
    bool bHeater = false, bDrawOff = false, bParams = false, bQuiet = false, bLeaveOn = false;
    // --allow-defaults: a preset lacking keys the switched-on loops use runs with their defaults.
    bool bAllowDefaults = false;
    // --mqtt, --mqtt-name, --mqtt-password-file, --mqtt-ca, --mqtt-allow-stop: each replaces
    // the profile's key of section "MQTT" for this run.
    MqttSettings Mqtt;
    bool bMqttUrl = false, bMqttName = false, bMqttPasswordFile = false, bMqttCa = false;
    // Alarms: --no-beep, --beep-every N (-1: the profile's iBeepPeriod), --alarm-log FILE (empty:
    // the shared journal), --on-alarm PROGRAM (empty: none).
    bool bNoBeep = false;
    long long iBeepEvery = -1;
    std::string AlarmLogPath;
    std::string OnAlarm;
    // --set KEY=VALUE, in the order given: preset values for this run only, applied after
    // --preset and never stored.
    std::vector<std::pair<std::string, std::string>> Sets;
    // --autotune heater|draw-off ("" none): an auto-tuning experiment on that loop, which must be
    // switched on; --autotune-step PERCENT; --autotune-rule RULE; --dry-run: the result is
    // printed, not stored.
    std::string Autotune;
    double dAutotuneStep = 0.0;  // 0: the loop's own default
    TuneRule AutotuneRule = TuneRule::LoopDefault;
    bool bDryRun = false;
    // --program NAME ("" none): the profile's run program, started on the first tick; its end
    // ends the run.
    std::string Program;
    // --help: nothing runs; the usage text is printed.
    bool bHelp = false;
    std::string HelpText;
};

// Checks the options that follow the command word; false with a message naming the bad one.
// Nothing is opened or written (an existing log without --force is refused here).
bool ParseMonitorOptions(const QStringList& args, MonitorOptions& options, std::string& usage);
// Runs the monitor. Returns the exit status: 0 the run came to its end with every loop it switched
// on confirmed off and the log complete; 1 it had halted, the log could not be opened or lost
// records (loops confirmed off); 2 a usage error found once the preset is known (a preset lacking
// keys the run uses, a regulator with crossed output limits, MQTT settings that cannot be used
// such as a password file others can read, a data log in use by another program); 3 a loop's
// channel may still be on (wins over 1).
// `advanceClock`, when given, is called with the timer period after each back-to-back tick
// (--tick-ms 0), and with the pause of --restart-after, so a simulated column lives through that
// time without waiting for it.
// The lines reach `out` and `err` through queues written by threads of their own (see
// tools/MonitorOutput.h): a blocked stdout never stops a tick; lines it did not take make the exit
// status 1 (as a failed write does) and are counted on stderr.
int RunMonitor(const MonitorOptions& options, Kr52hrd& hrd, ProfileStore& profile,
               std::ostream& out, std::ostream& err,
               const std::function<void(int ms)>& advanceClock = {});
int RunMonitor(const MonitorOptions& options, Kr52hrd& hrd, ProfileStore& profile, LineSink out,
               LineSink err, const std::function<void(int ms)>& advanceClock = {});

// The usage of `kr52ctl monitor` with one line for each option.
std::string MonitorHelp();

// The `monitor` entry of kr52ctl.
std::vector<CtlCommandInfo> MonitorCommands();
