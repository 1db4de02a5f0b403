/*
 * Turns alarm events into text: fixed names for programs and journals, Russian captions for
 * people, the one-line form and the time stamp in front of it. The functions keep no state.
 * AlarmEventLine joins the fixed names with the event's own text, and IsoLocalTime depends on the
 * process's time zone.
 */
#include "alarms/AlarmEvent.h"

#include <ctime>

#include "settings/CNumber.h"

const char* AlarmKindName(AlarmKind kind) {
    switch (kind) {
        case AlarmKind::TBak:
            return "TBak";
        case AlarmKind::TDef:
            return "TDef";
        case AlarmKind::TCol:
            return "TCol";
        case AlarmKind::Link:
            return "link";
        case AlarmKind::Data:
            return "data";
        case AlarmKind::Log:
            return "log";
        case AlarmKind::Off:
            return "off";
        case AlarmKind::Sensor:
            return "sensor";
        case AlarmKind::Flood:
            return "flood";
        case AlarmKind::Cooling:
            return "cooling";
    }
    // Reached only by a value outside the enumeration, such as a cast integer, so callers get a
    // printable string and never null.
    return "?";
}

const char* AlarmCaption(AlarmKind kind) {
    switch (kind) {
        case AlarmKind::TBak:
            return "Тбака";
        case AlarmKind::TDef:
            return "Тдеф";
        case AlarmKind::TCol:
            return "Ткол";
        case AlarmKind::Link:
            return "Ошибка связи";
        case AlarmKind::Data:
            return "Ошибка данных";
        case AlarmKind::Log:
            return "Ошибка записи файла данных";
        case AlarmKind::Off:
            return "Отключение не подтверждено";
        case AlarmKind::Sensor:
            return "Недостоверное значение датчика";
        case AlarmKind::Flood:
            return "Захлёб колонны";
        case AlarmKind::Cooling:
            return "Нет охлаждения дефлегматора";
    }
    return "?";
}

const char* AlarmEventName(AlarmEvent::Type type) {
    switch (type) {
        case AlarmEvent::Type::Alarm:
            return "ALARM";
        case AlarmEvent::Type::Clear:
            return "CLEAR";
        case AlarmEvent::Type::Ack:
            return "ACK";
    }
    return "?";
}

std::string AlarmEventLine(const AlarmEvent& e) {
    std::string line = std::string(AlarmEventName(e.Event)) + ' ' + AlarmKindName(e.Kind);
    // Only an ALARM says more than its kind; the text of a CLEAR or ACK is left out, so its line
    // ends after the kind.
    if (e.Event == AlarmEvent::Type::Alarm && !e.Text.empty()) line += ' ' + e.Text;
    return line;
}

std::string IsoLocalTime(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    // Seconds east of UTC at that moment, summer time included.
    const long off = tm.tm_gmtoff;
    // The sign is printed separately, so hours and minutes come from the magnitude: -12600 gives
    // 12600, then 3 and 30, printed "-03:30".
    const long a = off < 0 ? -off : off;
    return CFormat("%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", tm.tm_year + 1900, tm.tm_mon + 1,
                   tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, off < 0 ? '-' : '+', a / 3600,
                   (a % 3600) / 60);
}
