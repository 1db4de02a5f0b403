#include "controller/SwitchOff.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "controller/Controller.h"
#include "device/Kr52hrd.h"
#include "settings/CNumber.h"

bool SwitchOffResult::AllConfirmed() const {
    return std::all_of(Channels.begin(), Channels.end(),
                       [](const SwitchOffChannel& ch) { return ch.bConfirmed; });
}

std::string SwitchOffWarning(const SwitchOffChannel& ch) {
    return CFormat("%s channel %d may still be on at %d %%: the box did not confirm switching off",
                   ch.Loop.c_str(), ch.iChannel, ch.iLastPower);
}

namespace {

enum class Via { HeaterHandler, ValveHandler, Direct };

struct Target {
    SwitchOffChannel ch;
    Via via;
};

long long SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The channels to switch off, heater first; taken before anything is sent, as the handlers
// overwrite iLoopSent.
std::vector<Target> SwitchOffTargets(const Controller& c, const SwitchOffOptions& o) {
    std::vector<Target> targets;
    auto lastPower = [&c](int ch) {
        return c.iLoopSent[ch] >= 0 ? c.iLoopSent[ch] : static_cast<int>(c.Power.Byte(ch));
    };
    auto known = [&targets](int ch) {
        return std::any_of(targets.begin(), targets.end(),
                           [ch](const Target& t) { return t.ch.iChannel == ch; });
    };
    auto add = [&](bool heater, int ch, Via via) {
        if (ch < 0 || ch > (heater ? kLastHeaterChannel : kLastValveChannel) || known(ch)) return;
        targets.push_back({{heater ? "heater" : "valve", ch, lastPower(ch), false}, via});
    };
    if (!o.Again.empty()) {
        for (const SwitchOffChannel& ch : o.Again)
            if (ch.iChannel >= 0 && ch.iChannel <= kLastValveChannel && !known(ch.iChannel))
                targets.push_back({{ch.Loop, ch.iChannel, ch.iLastPower, false}, Via::Direct});
    } else {
        if (c.bBakEnable) add(true, c.VirtPBak_PowNum, Via::HeaterHandler);
        if (o.bSentChannels) {
            for (int ch = 0; ch < 6; ++ch)
                if (c.iLoopSent[ch] > 0 && c.iLoopSentBy[ch] == Controller::kSentByHeater)
                    add(true, ch, Via::Direct);
        }
        if (c.bSlivEnable) add(false, c.Virt_SlivClapPowNum, Via::ValveHandler);
        if (o.bSentChannels) {
            for (int ch = 0; ch < 6; ++ch)
                if (c.iLoopSent[ch] > 0 && c.iLoopSentBy[ch] == Controller::kSentByValve)
                    add(false, ch, Via::Direct);
        }
    }
    return targets;
}

// Every target gets its 0, in order, before any confirmation is waited for.
void SendZeros(Controller& c, const std::vector<Target>& targets) {
    for (const Target& t : targets) {
        switch (t.via) {
            case Via::HeaterHandler:
                c.SwitchBakOff();
                break;
            case Via::ValveHandler:
                c.SwitchSlivOff();
                break;
            case Via::Direct:
                c.iLoopSent[t.ch.iChannel] = 0;
                if (c.pHrd) c.pHrd->WritePowerChanData(t.ch.iChannel, 0);
                break;
        }
    }
}

// Reads the channels back until each shows 0, the deadline, or the wait gives up; an unconfirmed
// channel gets its 0 again before each further read.
void ConfirmZeros(Controller& c, const SwitchOffOptions& o, SwitchOffResult& r,
                  const std::function<long long()>& now, long long start) {
    // The deadline covers the line's time too: a silent box spends each read's and each write's
    // time-out, so a new round (the 0 again, then a read) begins only if the last one's time fits
    // before the deadline, after a wait shortened to make it fit.
    const long long deadline = start + std::max(0, o.iTimeoutMs);
    long long roundStart = start;
    for (;;) {
        PowerData p;
        ++r.iReads;
        if (c.pHrd && c.pHrd->ReadPowerData(p)) {
            for (SwitchOffChannel& ch : r.Channels)
                if (!ch.bConfirmed && p.Byte(ch.iChannel) == 0) ch.bConfirmed = true;
        }
        if (o.Progress) o.Progress(r);
        if (r.AllConfirmed() || !c.pHrd) break;
        const long long roundMs = now() - roundStart;
        const long long left = deadline - now() - roundMs;
        if (left <= 0) break;
        const int ms = static_cast<int>(std::min<long long>(std::max(1, o.iRetryMs), left));
        const bool goOn = o.Wait
                              ? o.Wait(ms)
                              : (std::this_thread::sleep_for(std::chrono::milliseconds(ms)), true);
        if (!goOn) {
            r.bInterrupted = true;
            break;
        }
        roundStart = now();
        for (const SwitchOffChannel& ch : r.Channels)
            if (!ch.bConfirmed) c.pHrd->WritePowerChanData(ch.iChannel, 0);
    }
}

}  // namespace

SwitchOffResult SwitchOffAndConfirm(Controller& c, const SwitchOffOptions& o) {
    const std::vector<Target> targets = SwitchOffTargets(c, o);
    SwitchOffResult r;
    if (targets.empty()) return r;
    const std::function<long long()> now = [&o] { return o.NowMs ? o.NowMs() : SteadyMs(); };
    const long long start = now();
    SendZeros(c, targets);
    for (const Target& t : targets) r.Channels.push_back(t.ch);
    ConfirmZeros(c, o, r, now, start);
    return r;
}
