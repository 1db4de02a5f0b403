#include "remote/MqttMessages.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

MqttTopics::MqttTopics(const std::string& name)
    : Name(name),
      Base("kr52/" + name + "/"),
      Availability(Base + "availability"),
      State(Base + "state"),
      Status(Base + "status"),
      Alarm(Base + "alarm"),
      Cmd(Base + "cmd") {}

std::string IsoTime(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    long long frac = ms % 1000;
    if (frac < 0) {
        frac += 1000;
        --secs;
    }
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
    return buf;
}

namespace {

// Appends `text` as a JSON string literal; a run of plain characters goes in at once.
void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, from, i - from);
        from = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            }
        }
    }
    out.append(text, from, std::string::npos);
    out += '"';
}

void AppendJsonNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out;
    AppendJsonString(out, text);
    return out;
}

std::string JsonNumber(double value) {
    std::string out;
    AppendJsonNumber(out, value);
    return out;
}

namespace {

const char* Bool(bool b) { return b ? "true" : "false"; }

// Builds one flat JSON object field by field, into one buffer. Keys are plain ASCII.
class JsonObject {
public:
    JsonObject() { text_.reserve(512); }
    JsonObject& Raw(const char* key, const std::string& json) {
        Key(key);
        text_ += json;
        return *this;
    }
    JsonObject& Str(const char* key, const std::string& v) {
        Key(key);
        AppendJsonString(text_, v);
        return *this;
    }
    JsonObject& Num(const char* key, double v) {
        Key(key);
        AppendJsonNumber(text_, v);
        return *this;
    }
    JsonObject& Int(const char* key, long long v) {
        Key(key);
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, v);
        text_.append(buf, res.ptr);
        return *this;
    }
    JsonObject& Flag(const char* key, bool v) {
        Key(key);
        text_ += Bool(v);
        return *this;
    }
    std::string Done() { return first_ ? "{}" : std::move(text_) + "}"; }

private:
    void Key(const char* key) {
        text_ += first_ ? '{' : ',';
        first_ = false;
        text_ += '"';
        text_ += key;
        text_ += "\":";
    }
    std::string text_;
    bool first_ = true;
};

}  // namespace

std::string StateJson(const TickRecord& r, const RemoteProgram* program) {
    JsonObject o;
    o.Str("time", IsoTime(r.Time))
        .Int("tick", r.iTickNum)
        .Num("TBak", r.TBak)
        .Num("PBak", r.PBak)
        .Num("TDef", r.TDef)
        .Num("TCol", r.TCol)
        .Int("PowBak", r.PowBak)
        .Int("PowCol", r.PowCol)
        .Num("PowBakRead", r.PowBakRead >= 0 ? r.PowBakRead : NAN)
        .Num("PowColRead", r.PowColRead >= 0 ? r.PowColRead : NAN)
        .Str("status", r.Status)
        .Int("BakMode", r.BakMode)
        .Int("SlivMode", r.SlivMode)
        .Flag("heater", r.bBakEnable)
        .Flag("drawoff", r.bSlivEnable)
        .Flag("lampTBak", r.LampTBak == 1)
        .Flag("lampTDef", r.LampTDef == 1)
        .Flag("lampTCol", r.LampTCol == 1)
        .Num("dBakNagrevParam", r.dBakNagrevParam)
        .Num("dSlivParam", r.dSlivParam)
        .Num("dBakTMax", r.dBakTMax)
        .Num("dSlivTDefMax", r.dSlivTDefMax)
        .Num("dSlivTColMax", r.dSlivTColMax)
        .Num("dBakSeVal", r.bBakPidStep ? r.dBakSeVal : NAN)
        .Num("dSlivSeVal", r.bSlivPidStep ? r.dSlivSeVal : NAN);
    if (program)
        o.Str("program", program->Name)
            .Str("programStage", program->Stage)
            .Str("programState", program->State)
            .Str("programEnd", program->End)
            .Num("programStageS", program->dStageS)
            .Num("headsMl", program->dHeadsMl)
            .Num("bodyMl", program->dBodyMl)
            .Num("tailsMl", program->dTailsMl)
            .Num("totalMl", program->dTotalMl);
    return o.Done();
}

std::string AlarmJson(const RemoteAlarmEvent& e) {
    JsonObject o;
    o.Str("time", IsoTime(e.Time))
        .Str("event", e.bAlarm ? "ALARM" : "CLEAR")
        .Str("kind", e.Kind)
        .Str("text", e.Text);
    return o.Num("value", e.dValue).Num("limit", e.dLimit).Done();
}

std::string DroppedJson(std::chrono::system_clock::time_point t, long long count) {
    return JsonObject().Str("time", IsoTime(t)).Str("event", "DROPPED").Int("count", count).Done();
}

namespace {

std::string DeviceJson(const MqttTopics& t) {
    return JsonObject()
        .Raw("identifiers", "[" + JsonString("kr52_" + t.Name) + "]")
        .Str("name", "KR52 " + t.Name)
        .Str("model", "KR7052")
        .Done();
}

}  // namespace

std::vector<MqttMessage> ProgramDiscoveryMessages(const MqttTopics& t,
                                                  const std::map<std::string, std::string>& names) {
    struct Entity {
        const char* key;
        const char* name;
        bool bVolume;
    };
    const Entity kEntities[] = {
        {"programStage", "Стадия программы", false},
        {"headsMl", "Головы", true},
        {"bodyMl", "Тело", true},
        {"tailsMl", "Хвосты", true},
    };
    const std::string node = "kr52_" + t.Name;
    std::vector<MqttMessage> out;
    for (const Entity& e : kEntities) {
        JsonObject o;
        const auto named = names.find(e.key);
        o.Str("name", named != names.end() ? named->second : std::string(e.name))
            .Str("unique_id", node + "_" + e.key)
            .Str("state_topic", t.State)
            // A state without a program has no such field: no value then.
            .Str("value_template", std::string("{{ value_json.") + e.key + " | default(none) }}")
            .Str("availability_topic", t.Availability);
        if (e.bVolume)
            o.Str("unit_of_measurement", "mL")
                .Str("device_class", "volume")
                .Str("state_class", "measurement");
        o.Raw("device", DeviceJson(t));
        out.push_back(
            {"homeassistant/sensor/" + node + "/" + e.key + "/config", o.Done(), 1, true});
    }
    return out;
}

std::vector<MqttMessage> DiscoveryMessages(const MqttTopics& t, const SensUnits& units,
                                           const std::map<std::string, std::string>& names) {
    struct Entity {
        const char* component;
        const char* key;
        const char* name;
        const std::string* unit;  // nullptr: none
        const char* deviceClass;  // nullptr: none
        bool bStatus;             // from the status topic, not the state
    };
    static const std::string kPercent = "%";
    // Home Assistant takes a temperature in its own units only: the class where the unit is one.
    const bool bTemperature = units.TUnit == "°C" || units.TUnit == "°F" || units.TUnit == "K";
    const char* tempClass = bTemperature ? "temperature" : nullptr;
    const Entity kEntities[] = {
        {"sensor", "TBak", "Тбака", &units.TUnit, tempClass, false},
        {"sensor", "PBak", "Дбака", &units.PBakUnit, nullptr, false},
        {"sensor", "TDef", "Тдеф", &units.TUnit, tempClass, false},
        {"sensor", "TCol", "Ткол", &units.TUnit, tempClass, false},
        {"sensor", "PowBak", "Мощность бака", &kPercent, nullptr, false},
        {"sensor", "PowBakRead", "Мощность нагревателя (блок)", &kPercent, nullptr, false},
        {"sensor", "PowCol", "Клапан отбора", &kPercent, nullptr, false},
        {"sensor", "status", "Статус", nullptr, nullptr, true},
        {"binary_sensor", "lampTBak", "Авария Тбака", nullptr, "heat", false},
        {"binary_sensor", "lampTDef", "Авария Тдеф", nullptr, "heat", false},
        {"binary_sensor", "lampTCol", "Авария Ткол", nullptr, "heat", false},
    };
    const std::string node = "kr52_" + t.Name;
    const std::string device = DeviceJson(t);
    std::vector<MqttMessage> out;
    for (const Entity& e : kEntities) {
        JsonObject o;
        const auto named = names.find(e.key);
        o.Str("name", named != names.end() ? named->second : std::string(e.name))
            .Str("unique_id", node + "_" + e.key);
        if (e.bStatus) {
            o.Str("state_topic", t.Status).Str("value_template", "{{ value }}");
        } else if (std::string(e.component) == "binary_sensor") {
            o.Str("state_topic", t.State)
                .Str("value_template",
                     std::string("{{ 'ON' if value_json.") + e.key + " else 'OFF' }}");
        } else {
            o.Str("state_topic", t.State)
                .Str("value_template", std::string("{{ value_json.") + e.key + " }}");
        }
        o.Str("availability_topic", t.Availability);
        if (e.unit && !e.unit->empty()) o.Str("unit_of_measurement", *e.unit);
        if (e.deviceClass) o.Str("device_class", e.deviceClass);
        if (std::string(e.component) == "sensor" && !e.bStatus) o.Str("state_class", "measurement");
        o.Raw("device", device);
        out.push_back(
            {"homeassistant/" + std::string(e.component) + "/" + node + "/" + e.key + "/config",
             o.Done(), 1, true});
    }
    return out;
}
