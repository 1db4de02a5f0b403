#pragma once
// One alarm event and the interface of those who are told of them (the window's alarm line and
// journal, the journal file, the headless monitor's lines and program, remote publishers).
#include <chrono>
#include <cmath>
#include <string>

// The alarms, one each. Their names in the journal, on the monitor's stdout and for programs:
// "TBak", "TDef", "TCol", "link", "data", "log", "off", "sensor", "flood", "cooling".
enum class AlarmKind {
    TBak,  // tank temperature at or above dBakTMax ("Тбака")
    TDef,  // dephlegmator temperature at or above dSlivTDefMax ("Тдеф")
    TCol,  // column temperature at or above dSlivTColMax ("Ткол")
    Link,  // the cycle halted with "Ошибка связи"
    Data,  // the cycle halted with "Ошибка данных"
    Log,   // the data log could not be written
    Off,   // the box did not confirm that a loop's channel was switched off
    // an assigned thermometer gave a word no thermometer can give
    Sensor,
    Flood,    // the column floods: the pressure's noise or the pressure far above the usual
    Cooling,  // the dephlegmator's cooling lost: the top risen up to the column's temperature
};
constexpr int kAlarmKindCount = 10;

struct AlarmEvent {
    enum class Type {
        Alarm,  // "ALARM": the condition started (raised)
        Clear,  // "CLEAR": the condition has gone and, where someone acknowledges, it was
        Ack,    // "ACK": acknowledged by the operator; only OnAlarmAcknowledged gets these
    };
    std::chrono::system_clock::time_point Time;  // the controller's clock
    Type Event = Type::Alarm;
    AlarmKind Kind = AlarmKind::TBak;
    // ALARM: what happened, e.g. "Тдеф 78.75 >= 78.60", "Ошибка связи"; CLEAR and ACK: the
    // alarm's caption ("Тдеф", "Ошибка связи").
    std::string Text;
    // The reading and the limit where the alarm has them (temperatures; the power for "off");
    // NaN where not.
    double Value = NAN;
    double Limit = NAN;
    int iTickNum = 0;  // the tick the event came from; 0 between runs

    bool HasValue() const { return !std::isnan(Value); }
    bool HasLimit() const { return !std::isnan(Limit); }
};

class AlarmListener {
public:
    virtual ~AlarmListener() = default;
    // An ALARM or a CLEAR, in the order they happen.
    virtual void OnAlarmEvent(const AlarmEvent& event) = 0;
    // The operator acknowledged an alarm that is shown (never in the headless monitor).
    virtual void OnAlarmAcknowledged(const AlarmEvent&) {}
};

// "TBak", "TDef", "TCol", "link", "data", "log", "off", "sensor", "flood", "cooling".
const char* AlarmKindName(AlarmKind kind);
// The caption: "Тбака", "Тдеф", "Ткол", "Ошибка связи", "Ошибка данных",
// "Ошибка записи файла данных", "Отключение не подтверждено", "Недостоверное значение датчика",
// "Захлёб колонны", "Нет охлаждения дефлегматора".
const char* AlarmCaption(AlarmKind kind);
// "ALARM", "CLEAR", "ACK".
const char* AlarmEventName(AlarmEvent::Type type);
// The monitor's line without its end: "ALARM TDef Тдеф 78.75 >= 78.60", "CLEAR TDef",
// "ACK TDef".
std::string AlarmEventLine(const AlarmEvent& event);
// Local time in ISO 8601 with the offset: "2026-12-23T14:06:08+01:00".
std::string IsoLocalTime(std::chrono::system_clock::time_point t);
