#pragma once
// `kr52ctl off`: a one-off switch-off of the heater's and the valve's channels of the profile's
// sensor assignment, confirmed as the monitor confirms its own at the end of a run. It is the
// safety net for a monitor that could not switch off itself (killed, crashed, or ended with a
// channel not confirmed).
#include <functional>
#include <iosfwd>
#include <vector>

struct CtlCommandInfo;
class Kr52hrd;
class ProfileStore;

struct OffOptions {
    long long iOffTimeout = 60;  // --off-timeout seconds; 0 one try
};

// Sends 0 to both channels and reads the powers back until both show 0, sending the 0 again
// about once a second for up to o.iOffTimeout. Each channel confirmed is said on `out`
// ("heater channel 0 off"); each one not confirmed on `err` with the monitor's text. Returns 0
// when both were confirmed, 3 otherwise. `wait`, when given, replaces the sleep between tries
// (ms; false ends the waiting), `nowMs` the steady clock.
int RunOff(const OffOptions& o, Kr52hrd& hrd, ProfileStore& profile, std::ostream& out,
           std::ostream& err, const std::function<bool(int ms)>& wait = {},
           const std::function<long long()>& nowMs = {});

std::vector<CtlCommandInfo> OffCommands();
