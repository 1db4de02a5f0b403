/*
 * Turns tick records and direct reports into alarm events, with one slot per kind holding whether
 * the condition is present, the alarm is shown and it is acknowledged. Each tick is judged per
 * kind; Onset and Gone move the slot, and Emit stores the event and hands it to the listeners. A
 * shown alarm leaves only through Gone, once its condition has ended and it is acknowledged or
 * bAutoClear is set. Buzzer requests are made at the end of a successful tick. There is no locking
 * here, so calls must not overlap.
 */
#include "alarms/AlarmLifecycle.h"

#include <algorithm>
#include <cmath>

#include "settings/CNumber.h"

AlarmLifecycle::AlarmLifecycle(std::function<void()> requestBeep)
    : requestBeep_(std::move(requestBeep)) {}

void AlarmLifecycle::AddListener(AlarmListener* listener) {
    if (listener) listeners_.push_back(listener);
}

// Removes every registration of this pointer; one that was never added changes nothing.
void AlarmLifecycle::RemoveListener(AlarmListener* listener) { std::erase(listeners_, listener); }

std::chrono::system_clock::time_point AlarmLifecycle::ClockNow() const {
    return Clock ? Clock() : std::chrono::system_clock::now();
}

void AlarmLifecycle::OnTickRecord(const TickRecord& r) {
    // Set before the log is looked at, because RaiseLog and ClearLog stamp their events with this
    // number.
    iTickNum_ = r.iTickNum;
    // The data log, whatever the kind of record: its writes fail, or they succeed again (or the
    // file was closed).
    if (r.bLogFailing)
        RaiseLog(r.LogError);
    else
        ClearLog();
    // This branch returns before the buzzer code, so such records do not advance the beep count
    // and a pending onset waits for the next successful tick.
    if (r.kind != TickRecord::Kind::Tick) {
        // No reading this time: a temperature condition is unknown and neither raises nor
        // clears; "gone" must be seen again on successive readings.
        for (AlarmKind k : {AlarmKind::TBak, AlarmKind::TDef, AlarmKind::TCol, AlarmKind::Flood,
                            AlarmKind::Cooling})
            At(k).iBelow = 0;
        if (r.kind == TickRecord::Kind::Failed) {
            // Safe to repeat on every failed record: Onset emits nothing while the alarm is shown.
            auto halt = [&](AlarmKind k) {
                AlarmEvent e;
                e.Time = r.Time;
                e.Kind = k;
                e.Text = AlarmCaption(k);
                e.iTickNum = r.iTickNum;
                Onset(k, e);
            };
            // Thermometers go before the halts, so a halt raised by the same record gets the
            // higher sequence number and is listed as the newer alarm.
            for (int i = 0; i < 3; ++i)
                if (!std::isnan(r.BadThermo[i])) Implausible(r, i, r.BadThermo[i]);
            if (r.bLinkHalt) halt(AlarmKind::Link);
            if (r.bDataHalt) halt(AlarmKind::Data);
        }
        return;
    }

    Temperature(AlarmKind::TBak, r, r.TBak, r.dBakTMax);
    Temperature(AlarmKind::TDef, r, r.TDef, r.dSlivTDefMax);
    Temperature(AlarmKind::TCol, r, r.TCol, r.dSlivTColMax);
    ColumnAlarms(r);
    // A tick that read the box with valid settings ends both halts' conditions, and every
    // thermometer gave a reading.
    for (AlarmKind k : {AlarmKind::Link, AlarmKind::Data, AlarmKind::Sensor})
        if (At(k).bCondition) Gone(k, r.Time, r.iTickNum, NAN);

    // The buzzer: at an onset, then every iBeepPeriod successful ticks while one is unacknowledged.
    if (!AnyUnacknowledged()) {
        bOnsetPending_ = false;
        iSinceBeep_ = 0;
        return;
    }
    // With iBeepPeriod 3, the onset tick beeps, the next two stay silent and the third beeps
    // again. A period of 0 or less leaves only the onset beep.
    bool beep = bOnsetPending_;
    if (!beep) {
        ++iSinceBeep_;
        beep = Settings.iBeepPeriod > 0 && iSinceBeep_ >= Settings.iBeepPeriod;
    }
    if (!beep) return;
    // Reset even when bBeep is off, so switching it on during an alarm waits for the next period
    // instead of sounding an old onset.
    bOnsetPending_ = false;
    iSinceBeep_ = 0;
    if (Settings.bBeep && requestBeep_) requestBeep_();
}

// Raises at the limit but ends only after kGoneTicks successive readings below the dead band. With
// limit 78.60 and dead band 0.20, 78.60 raises, 78.50 restarts the count, and five readings under
// 78.40 end it. A NaN reading fails both comparisons, so it neither raises nor ends the condition.
void AlarmLifecycle::Temperature(AlarmKind kind, const TickRecord& r, double value, double limit) {
    Slot& s = At(kind);
    if (value >= limit) {
        s.iBelow = 0;
        if (s.bCondition) return;
        AlarmEvent e;
        e.Time = r.Time;
        e.Kind = kind;
        e.Text = CFormat("%s %.2f >= %.2f", AlarmCaption(kind), value, limit);
        e.Value = value;
        e.Limit = limit;
        e.iTickNum = r.iTickNum;
        Onset(kind, e);
        return;
    }
    if (!s.bCondition) return;
    if (value < limit - Settings.dAlarmDeadband) {
        if (++s.iBelow >= kGoneTicks) Gone(kind, r.Time, r.iTickNum, value);
    } else {
        s.iBelow = 0;  // hovering in the dead band: still present
    }
}

void AlarmLifecycle::ColumnAlarms(const TickRecord& r) {
    // The records' clock; the monitor's period where it gives none.
    double dt = std::chrono::duration<double>(r.Time - prevTick_).count();
    // The first tick is measured from the clock's epoch and a clock set back gives a negative
    // step; both fall outside the range and use 1.1 s.
    if (!(dt > 0.0 && dt <= 60.0)) dt = 1.1;
    prevTick_ = r.Time;
    const bool cool = cooling_.Step(r, dt, Watch, Settings.dAlarmDeadband);
    // The text only when it may be needed: formatting it costs more than the judging, every tick.
    Judged(AlarmKind::Cooling, r, cool,
           cool ? CFormat("%s: %s %.2f >= %.2f", AlarmCaption(AlarmKind::Cooling),
                          AlarmCaption(AlarmKind::TDef), r.TDef, cooling_.Limit())
                : std::string(),
           r.TDef, cooling_.Limit());
    const bool flood = flood_.Step(r, dt, Watch);
    // No figures are quoted without flooding, so a CLEAR from here has no value; its limit still
    // comes from the onset.
    if (!flood) return Judged(AlarmKind::Flood, r, false, "", NAN, NAN);
    // Noise is tested first, so it names the alarm when both noise and pressure are high.
    const double noise = flood_.Noise(), usual = Watch.dFloodNoiseFactor * flood_.UsualNoise();
    if (noise >= usual)
        return Judged(
            AlarmKind::Flood, r, true,
            CFormat("%s: шум Дбака %.2f >= %.2f", AlarmCaption(AlarmKind::Flood), noise, usual),
            noise, usual);
    // A percentage above the usual pressure: 20 % over 10.00 gives 12.00.
    const double high = (1.0 + Watch.dFloodPressPct / 100.0) * flood_.UsualPressure();
    Judged(
        AlarmKind::Flood, r, true,
        CFormat("%s: Дбака %.2f >= %.2f", AlarmCaption(AlarmKind::Flood), flood_.Pressure(), high),
        flood_.Pressure(), high);
}

void AlarmLifecycle::Judged(AlarmKind kind, const TickRecord& r, bool present,
                            const std::string& text, double value, double limit) {
    Slot& s = At(kind);
    if (present) {
        s.iBelow = 0;
        if (s.bCondition) return;
        AlarmEvent e;
        e.Time = r.Time;
        e.Kind = kind;
        e.Text = text;
        e.Value = value;
        e.Limit = limit;
        e.iTickNum = r.iTickNum;
        Onset(kind, e);
        return;
    }
    // The presence test comes first, so absent ticks are counted only while there is a condition
    // to end.
    if (s.bCondition && ++s.iBelow >= kGoneTicks) Gone(kind, r.Time, r.iTickNum, value);
}

void AlarmLifecycle::Implausible(const TickRecord& r, int which, double degrees) {
    Slot& s = At(AlarmKind::Sensor);
    // The list lasts as long as the alarm is shown, not the condition: a thermometer that recovers
    // and fails again before the alarm clears adds no second event.
    if (!s.bShown) s.Thermometers.clear();
    s.bCondition = true;
    s.iBelow = 0;
    if (std::find(s.Thermometers.begin(), s.Thermometers.end(), which) != s.Thermometers.end())
        return;  // latched, and back again: still the same alarm
    s.Thermometers.push_back(which);
    AlarmEvent e;
    e.Time = r.Time;
    e.Kind = AlarmKind::Sensor;
    e.Text = ImplausibleThermometerText(which, degrees);
    e.Value = degrees;
    e.iTickNum = r.iTickNum;
    if (!s.bShown) {
        Onset(AlarmKind::Sensor, e);
        return;
    }
    // Onset would return early for a shown alarm, so its steps are repeated here. The further
    // thermometer cancels an earlier acknowledgement, moves the alarm to the newest place and
    // sounds again; one CLEAR later covers them all.
    s.bAcked = false;
    s.iSeq = ++iSeq_;
    s.Onset = e;
    bOnsetPending_ = true;
    Emit(e);
}

// The condition is recorded even when the alarm is already shown, so one that had gone
// unacknowledged becomes active again without a new event or beep.
void AlarmLifecycle::Onset(AlarmKind kind, AlarmEvent e) {
    Slot& s = At(kind);
    s.bCondition = true;
    s.iBelow = 0;
    if (s.bShown) return;  // latched and back again: still the same alarm
    s.bShown = true;
    s.bAcked = false;
    s.iSeq = ++iSeq_;
    s.Onset = e;
    bOnsetPending_ = true;
    // Emitted last, so a listener that queries this object sees the alarm already shown.
    Emit(e);
}

// Callers decide how long absence must last: the temperature and column alarms count kGoneTicks,
// while link, data and sensor end on one successful tick. An unacknowledged alarm stays shown, and
// Acknowledge calls here again to clear it.
void AlarmLifecycle::Gone(AlarmKind kind, std::chrono::system_clock::time_point t, int tick,
                          double value) {
    Slot& s = At(kind);
    s.bCondition = false;
    s.iBelow = 0;
    // Emptied even if the alarm stays shown, so a channel that fails again later is reported anew.
    s.OffChannels.clear();
    if (!s.bShown || !(s.bAcked || bAutoClear)) return;
    s.bShown = false;
    AlarmEvent e;
    e.Time = t;
    e.Event = AlarmEvent::Type::Clear;
    e.Kind = kind;
    e.Text = AlarmCaption(kind);
    e.Value = value;
    // The limit that raised the alarm, even if the setting has changed since.
    e.Limit = s.Onset.Limit;
    e.iTickNum = tick;
    Emit(e);
}

void AlarmLifecycle::RaiseLog(const std::string& reason) {
    // Called for each record while the log fails; only the first reason is reported until writing
    // succeeds again.
    if (At(AlarmKind::Log).bCondition) return;
    AlarmEvent e;
    e.Time = ClockNow();
    e.Kind = AlarmKind::Log;
    e.Text = AlarmCaption(AlarmKind::Log);
    if (!reason.empty()) e.Text += ": " + reason;
    e.iTickNum = iTickNum_;
    Onset(AlarmKind::Log, e);
}

void AlarmLifecycle::ClearLog() {
    if (At(AlarmKind::Log).bCondition) Gone(AlarmKind::Log, ClockNow(), iTickNum_, NAN);
}

void AlarmLifecycle::RaiseOff(int channel, int power, const std::string& loop) {
    Slot& s = At(AlarmKind::Off);
    // A channel already listed is not reported twice, even with another power.
    if (std::find(s.OffChannels.begin(), s.OffChannels.end(), channel) != s.OffChannels.end())
        return;
    s.OffChannels.push_back(channel);
    AlarmEvent e;
    e.Time = ClockNow();
    e.Kind = AlarmKind::Off;
    // Loop "нагреватель", channel 2 and power 40 give "Отключение не подтверждено: нагреватель,
    // канал 2, 40 %".
    e.Text = std::string(AlarmCaption(AlarmKind::Off)) + ": " + (loop.empty() ? "" : loop + ", ") +
             CFormat("канал %d, %d %%", channel, power);
    e.Value = power;
    e.iTickNum = iTickNum_;
    if (!s.bShown) {
        Onset(AlarmKind::Off, e);
        return;
    }
    // A further channel: its own event, the same alarm.
    s.bCondition = true;
    s.bAcked = false;
    s.iSeq = ++iSeq_;
    s.Onset = e;
    bOnsetPending_ = true;
    Emit(e);
}

void AlarmLifecycle::ClearOff() {
    if (At(AlarmKind::Off).bCondition) Gone(AlarmKind::Off, ClockNow(), iTickNum_, NAN);
}

void AlarmLifecycle::Acknowledge() {
    const auto now = ClockNow();
    // Goes in the order of the kinds, not of the onsets; the index is the kind's value.
    for (int i = 0; i < kAlarmKindCount; ++i) {
        Slot& s = slots_[i];
        if (!s.bShown || s.bAcked) continue;
        s.bAcked = true;
        AlarmEvent e;
        e.Time = now;
        e.Event = AlarmEvent::Type::Ack;
        e.Kind = static_cast<AlarmKind>(i);
        e.Text = AlarmCaption(e.Kind);
        e.iTickNum = iTickNum_;
        Emit(e);
        // bAcked is already set, so this clears the alarm and its CLEAR follows its ACK. With the
        // condition still present, the CLEAR waits until it ends.
        if (!s.bCondition) Gone(e.Kind, now, iTickNum_, NAN);
    }
}

std::vector<AlarmLifecycle::Shown> AlarmLifecycle::ShownAlarms() const {
    std::vector<std::pair<std::uint64_t, Shown>> v;
    for (int i = 0; i < kAlarmKindCount; ++i) {
        const Slot& s = slots_[i];
        if (!s.bShown) continue;
        const State st =
            !s.bAcked ? (s.bCondition ? State::Active : State::GoneUnacked) : State::Acknowledged;
        v.push_back({s.iSeq, Shown{static_cast<AlarmKind>(i), st, s.Onset}});
    }
    // Sorted by sequence number rather than time, so a clock change cannot reorder the alarms.
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<Shown> out;
    for (auto& p : v) out.push_back(p.second);
    return out;
}

bool AlarmLifecycle::AnyUnacknowledged() const {
    for (const Slot& s : slots_)
        if (s.bShown && !s.bAcked) return true;
    return false;
}

const char* AlarmLifecycle::StateText(State s) {
    switch (s) {
        case State::Active:
            return "активна";
        case State::GoneUnacked:
            return "прошла, не квитирована";
        case State::Acknowledged:
            return "квитирована";
    }
    return "";
}

std::string AlarmLifecycle::SummaryText() const {
    const auto shown = ShownAlarms();
    if (shown.empty()) return "Аварий нет";
    std::string text = shown.front().Onset.Text + " (" + StateText(shown.front().state) + ")";
    if (shown.size() > 1) text += CFormat(", ещё %d", static_cast<int>(shown.size() - 1));
    return text;
}

void AlarmLifecycle::Emit(const AlarmEvent& e) {
    events_.push_back(e);
    // A copy, so a listener may add or remove listeners during the call; one removed meanwhile is
    // still called for this event and must still exist.
    const std::vector<AlarmListener*> listeners = listeners_;
    for (AlarmListener* l : listeners) {
        if (e.Event == AlarmEvent::Type::Ack)
            l->OnAlarmAcknowledged(e);
        else
            l->OnAlarmEvent(e);
    }
}
