#pragma once
// The alarm lifecycle: a listener of the tick records that raises an alarm when its condition
// starts, keeps it latched until it is acknowledged, and clears it when the condition has gone and
// it was acknowledged. It asks the controller for the box's buzzer at each onset and every
// iBeepPeriod successful ticks while an alarm is raised and not acknowledged. Qt-free.
//
// With bAutoClear (no one to acknowledge: the headless monitor) an alarm clears as soon as its
// condition has gone, and the buzzer sounds while it lasts.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "alarms/AlarmEvent.h"
#include "alarms/AlarmSettings.h"
#include "alarms/ColumnWatch.h"
#include "controller/TickRecord.h"

class AlarmLifecycle : public TickListener {
public:
    // Successive ticks below the limit minus the dead band that make a temperature alarm gone.
    static constexpr int kGoneTicks = 5;

    // `requestBeep` is the controller's RequestBeep; it is only called while a successful tick's
    // record is being handed out, so the beep goes out at the end of that same tick.
    explicit AlarmLifecycle(std::function<void()> requestBeep = {});

    AlarmSettings Settings;
    // The figures of the flooding and cooling-lost alarms.
    ColumnWatchSettings Watch;
    bool bAutoClear = false;
    // The clock of the events that do not come with a record (log, off, acknowledgement).
    std::function<std::chrono::system_clock::time_point()> Clock;

    // Listeners of the events, called in the order registered; not owned.
    void AddListener(AlarmListener* listener);
    void RemoveListener(AlarmListener* listener);

    void OnTickRecord(const TickRecord& record) override;

    // The data log could not be written (`reason` in words) / is written again.
    void RaiseLog(const std::string& reason);
    void ClearLog();
    // The box did not confirm that `channel` went to 0; `power` is what the loop last commanded,
    // `loop` names it ("нагреватель"). Each further unconfirmed channel is an event of its own.
    // ClearOff: all confirmed.
    void RaiseOff(int channel, int power, const std::string& loop = "");
    void ClearOff();

    // Acknowledges every alarm shown; those whose condition has gone clear at once.
    void Acknowledge();

    enum class State {
        Active,       // condition present, not acknowledged
        GoneUnacked,  // condition gone, not acknowledged: "прошла, не квитирована"
        Acknowledged,  // condition present, acknowledged
    };
    struct Shown {
        AlarmKind Kind;
        State state;
        AlarmEvent Onset;  // the ALARM event that raised it
    };
    // The alarms shown, newest onset first.
    std::vector<Shown> ShownAlarms() const;
    bool AnyUnacknowledged() const;
    // "Аварий нет", or the newest alarm's text and state and the count of the others:
    // "Тдеф 78.75 >= 78.60 (прошла, не квитирована), ещё 2".
    std::string SummaryText() const;
    static const char* StateText(State s);
    // Every event since the start (ACK included), oldest first.
    const std::vector<AlarmEvent>& Events() const { return events_; }

private:
    struct Slot {
        bool bShown = false;
        bool bCondition = false;
        bool bAcked = false;
        int iBelow = 0;  // successive ticks below the limit minus the dead band
        std::uint64_t iSeq = 0;
        AlarmEvent Onset;
        std::vector<int> OffChannels;  // the "off" alarm: the channels not confirmed
        // The "sensor" alarm: the thermometers named while it is shown.
        std::vector<int> Thermometers;
    };
    Slot& At(AlarmKind k) { return slots_[static_cast<int>(k)]; }
    std::chrono::system_clock::time_point ClockNow() const;
    void Temperature(AlarmKind kind, const TickRecord& r, double value, double limit);
    // Thermometer `which` (0 tank, 1 dephlegmator, 2 column) gave a word that is no reading.
    // Each further thermometer is an event of its own, the same alarm.
    void Implausible(const TickRecord& r, int which, double degrees);
    // Flooding and cooling lost on a successful tick.
    void ColumnAlarms(const TickRecord& r);
    // A condition judged on successive ticks: raised at once, gone after kGoneTicks without it.
    void Judged(AlarmKind kind, const TickRecord& r, bool present, const std::string& text,
                double value, double limit);
    // The condition started; raises the alarm if it is not shown.
    void Onset(AlarmKind kind, AlarmEvent event);
    // The condition has gone; clears the alarm if it was acknowledged (or no one acknowledges).
    void Gone(AlarmKind kind, std::chrono::system_clock::time_point t, int tick, double value);
    void Emit(const AlarmEvent& e);

    Slot slots_[kAlarmKindCount];
    std::function<void()> requestBeep_;
    std::vector<AlarmListener*> listeners_;
    std::vector<AlarmEvent> events_;
    std::uint64_t iSeq_ = 0;
    bool bOnsetPending_ = false;  // an onset not yet sounded
    int iSinceBeep_ = 0;          // successful ticks since the last beep
    int iTickNum_ = 0;
    CoolingWatch cooling_;
    FloodWatch flood_;
    std::chrono::system_clock::time_point prevTick_{};
};
