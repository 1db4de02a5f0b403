#pragma once
// "Switch off and confirm": the end of every run that may have left a channel on.
//
//   SwitchOffResult SwitchOffAndConfirm(Controller& c, const SwitchOffOptions& o);
//
// 1. Every enabled loop is switched off through its handler, heater first (its check box is
//    cleared, the view told, 0 sent once at once), so the valve gets its 0 without waiting for
//    the heater's confirmation. With o.bSentChannels, every further channel a loop last sent
//    non-zero (Controller::iLoopSent, e.g. a channel the sensor assignment moved away from) also
//    gets WritePowerChanData 0 — this is the window's form for its exit question.
// 2. Each of those channels is confirmed: ReadPowerData must show 0 on it. While any is not
//    confirmed (no answer, or not 0) and o.iTimeoutMs has not passed, the operation calls
//    o.Wait(ms) (about o.iRetryMs), sends WritePowerChanData 0 again to each unconfirmed channel
//    and reads again. o.iTimeoutMs counts from the first 0 sent and holds the line's time too (a
//    silent box spends every read's time-out): another round begins only when the time the last
//    one took still fits before it, after a wait shortened to fit. o.iTimeoutMs 0 is one try.
//    o.Wait returning false ends the waiting at once (kr52ctl: a second signal; the window: the
//    user gave up). Time is o.NowMs (monotonic ms; a rehearsal gives its virtual clock), the steady
//    clock when empty; an empty Wait sleeps. o.Progress, when given, sees the result after each
//    read (the window shows it). With o.Again, step 1 is only WritePowerChanData 0 to each of those
//    channels.
// Result: per channel the loop (named "heater" / "valve" by LoopDeviceName), the channel, the last
// power the loop commanded before the switch-off (the box's last read byte where the loop never
// sent one) and whether it was confirmed; bInterrupted when Wait ended it. AllConfirmed() true for
// an empty list. SwitchOffWarning() gives the text
//   "heater channel 0 may still be on at 60 %: the box did not confirm switching off".
// No Qt; the caller's thread only (it talks to the device through c.pHrd).
#include <functional>
#include <string>
#include <vector>

#include "controller/Loop.h"

class Controller;

struct SwitchOffChannel {
    ::Loop Loop = ::Loop::Heater;
    int iChannel = 0;    // power channel 0..5
    int iLastPower = 0;  // percent last commanded before the switch-off
    bool bConfirmed = false;
};

struct SwitchOffResult {
    std::vector<SwitchOffChannel> Channels;  // the heater's first
    bool bInterrupted = false;               // Wait returned false before all were confirmed
    int iReads = 0;                          // ReadPowerData attempts made
    bool AllConfirmed() const;
};

struct SwitchOffOptions {
    int iTimeoutMs = 60000;  // 0: one try
    int iRetryMs = 1000;
    bool bSentChannels = false;  // also every channel a loop last sent non-zero
    std::function<bool(int ms)> Wait;
    std::function<long long()> NowMs;
    std::function<void(const SwitchOffResult&)> Progress;
    // When not empty: these channels of an earlier result, and only these, get their 0 again
    // and are confirmed (the window's next try after the user asked for one).
    std::vector<SwitchOffChannel> Again;
};

SwitchOffResult SwitchOffAndConfirm(Controller& c, const SwitchOffOptions& o = {});

// "<loop> channel <n> may still be on at <p> %: the box did not confirm switching off"
std::string SwitchOffWarning(const SwitchOffChannel& ch);
