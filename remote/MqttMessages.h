#pragma once
// The payloads and topics of remote monitoring, all under kr52/NAME/, and the Home Assistant
// discovery under homeassistant/. Pure functions of their inputs.
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "controller/TickRecord.h"
#include "remote/Publisher.h"
#include "settings/ModeParams.h"

// One alarm event as published on kr52/NAME/alarm.
struct RemoteAlarmEvent {
    std::chrono::system_clock::time_point Time;
    bool bAlarm = true;                 // ALARM at the onset, CLEAR when it has gone
    std::string Kind;                   // TBak, TDef, TCol, link, data, log, off
    std::string Text;                   // "Тбака", "Ошибка связи", ...
    double dValue = NAN, dLimit = NAN;  // NaN: none (null)
};

// The run program as the state carries it: its name, stage, state and the drawn volume per
// fraction (mL, the valve calibration's estimate).
struct RemoteProgram {
    std::string Name;
    std::string Stage;  // "heat-up", "stabilisation", "heads", "body", "tails", "end"
    std::string State;  // "running", "holding", "ended"
    std::string End;    // how it ended ("completed", "cooling-lost", ...); empty while it runs
    double dStageS = 0;
    double dHeadsMl = 0, dBodyMl = 0, dTailsMl = 0, dTotalMl = 0;
};

struct MqttTopics {
    explicit MqttTopics(const std::string& name);
    std::string Name, Base, Availability, State, Status, Alarm, Cmd;
};

// ISO 8601 in UTC with milliseconds: 2026-12-23T14:06:08.123Z.
std::string IsoTime(std::chrono::system_clock::time_point t);
// A JSON string literal; the text is UTF-8.
std::string JsonString(const std::string& text);
// The shortest text that reads back as the same double; null when not finite.
std::string JsonNumber(double value);

// With a program: its fields after the tick's, "program", "programStage", "programState",
// "programEnd", "programStageS", "headsMl", "bodyMl", "tailsMl", "totalMl".
std::string StateJson(const TickRecord& r, const RemoteProgram* program = nullptr);
std::string AlarmJson(const RemoteAlarmEvent& e);
// Said after events had to be dropped from a full queue.
std::string DroppedJson(std::chrono::system_clock::time_point t, long long count);

// The retained discovery messages: seven value sensors (the heater's power as commanded and as
// the box reports it), the status sensor, three lamp binary sensors, all of one device "KR52
// NAME"; the values' units as the sensor settings give them; `names` replaces the entities'
// Russian names by key.
std::vector<MqttMessage> DiscoveryMessages(const MqttTopics& topics, const SensUnits& units = {},
                                           const std::map<std::string, std::string>& names = {});
// The run program's sensors of the same device: its stage and the volume of each fraction (mL).
std::vector<MqttMessage> ProgramDiscoveryMessages(
    const MqttTopics& topics, const std::map<std::string, std::string>& names = {});
