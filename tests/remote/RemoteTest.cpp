// Remote monitoring without a broker: the settings' rules, the bounded queue, what the listener
// publishes for the cycle's records, and what the commands received do to the loops.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>

#include "alarms/AlarmLifecycle.h"
#include "remote/MqttMonitor.h"
#include "remote/MqttSession.h"
#include "remote/MqttSettings.h"
#include "remote/PublishQueue.h"
#include "tests/controller/ControllerRig.h"

namespace {

QJsonObject Json(const std::string& text) {
    QJsonParseError e{};
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(text), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError) << text;
    return d.object();
}

struct RecordingPublisher : Publisher {
    std::vector<MqttMessage> sent;    // as a sender would put them on the wire at once
    std::vector<MqttMessage> handed;  // as handed over, a payload still to be made
    void Publish(const MqttMessage& m) override {
        handed.push_back(m);
        sent.push_back({m.Topic, m.Text(), m.iQos, m.bRetain});
    }
    std::vector<MqttMessage> On(const std::string& topic) const {
        std::vector<MqttMessage> out;
        for (const auto& m : sent)
            if (m.Topic == topic) out.push_back(m);
        return out;
    }
};

std::int16_t Raw(double degrees) { return static_cast<std::int16_t>(degrees * 16); }

}  // namespace

TEST(MqttUrl, Forms) {
    struct Case {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        int port;
        const char* user;
    } cases[] = {
        {"mqtt://127.0.0.1", true, false, "127.0.0.1", 1883, ""},
        {"mqtt://127.0.0.1:1999", true, false, "127.0.0.1", 1999, ""},
        {"mqtts://broker.lan", true, true, "broker.lan", 8883, ""},
        {"mqtts://still@broker.lan:9000/", true, true, "broker.lan", 9000, "still"},
        {"mqtt://[::1]:1884", true, false, "::1", 1884, ""},
        {"mqtt://still:secret@host", false, false, "", 0, ""},  // no password in the URL
        {"http://host", false, false, "", 0, ""},
        {"mqtt://", false, false, "", 0, ""},
        {"mqtt://host:", false, false, "", 0, ""},
        {"mqtt://host:0", false, false, "", 0, ""},
        {"mqtt://host:65536", false, false, "", 0, ""},
        {"mqtt://host:12a", false, false, "", 0, ""},
        {"mqtt://@host", false, false, "", 0, ""},
        {"mqtt://host/topic", false, false, "", 0, ""},
        {"127.0.0.1", false, false, "", 0, ""},
    };
    for (const Case& c : cases) {
        MqttEndpoint e;
        std::string error;
        ASSERT_EQ(ParseMqttUrl(c.url, e, error), c.ok) << c.url << ": " << error;
        if (!c.ok) {
            EXPECT_NE(error.find(c.url), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(e.bTls, c.tls) << c.url;
        EXPECT_EQ(e.Host, c.host) << c.url;
        EXPECT_EQ(e.iPort, c.port) << c.url;
        EXPECT_EQ(e.User, c.user) << c.url;
    }
}

TEST(MqttName, LettersDigitsDashUnderscore) {
    for (const char* good : {"still1", "Still_1-a", "x"}) EXPECT_TRUE(ValidMqttName(good)) << good;
    for (const std::string& bad :
         std::vector<std::string>{"", "still 1", "a/b", "a+", "#", "ст", std::string(65, 'a')})
        EXPECT_FALSE(ValidMqttName(bad)) << bad;
    EXPECT_TRUE(ValidMqttName(DefaultMqttName())) << DefaultMqttName();
}

TEST(MqttPasswordFile, OnlyItsOwnerMayReadIt) {
    char dir[] = "/tmp/kr52-remote-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/pw";
    struct Case {
        mode_t mode;
        const char* content;
        bool ok;
        const char* password;
    } cases[] = {
        {0600, "s3cret\n", true, "s3cret"},
        {0400, "s3cret\r\nsecond line\n", true, "s3cret"},
        {0640, "s3cret\n", false, ""},
        {0604, "s3cret\n", false, ""},
        {0600, "\n", false, ""},
    };
    for (const Case& c : cases) {
        unlink(path.c_str());
        std::ofstream(path) << c.content;
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        std::string pw, error;
        EXPECT_EQ(ReadPasswordFile(path, pw, error), c.ok) << std::oct << c.mode << " " << error;
        EXPECT_EQ(pw, c.password);
        if (!c.ok) {
            EXPECT_NE(error.find(path), std::string::npos) << error;
        }
        if (!c.ok) {
            EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
        }
    }
    std::string pw, error;
    EXPECT_FALSE(ReadPasswordFile(std::string(dir) + "/missing", pw, error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    unlink(path.c_str());
    rmdir(dir);
}

TEST(MqttSettingsProfile, RoundTripAndRules) {
    MemoryProfileStore profile;
    MqttSettings s;
    LoadMqttSettings(profile, s);
    EXPECT_TRUE(s.Url.empty());
    EXPECT_FALSE(s.bAllowStop);
    s = {"mqtts://still@127.0.0.1", "still1", "/home/u/.kr52pw", "/etc/ca.pem", true};
    ASSERT_TRUE(SaveMqttSettings(profile, s));
    MqttSettings back;
    LoadMqttSettings(profile, back);
    EXPECT_EQ(back.Url, s.Url);
    EXPECT_EQ(back.Name, s.Name);
    EXPECT_EQ(back.PasswordFile, s.PasswordFile);
    EXPECT_EQ(back.CaFile, s.CaFile);
    EXPECT_TRUE(back.bAllowStop);
    for (const auto& [key, value] : profile.values) EXPECT_EQ(key.first, "MQTT");

    MqttRunConfig c;
    std::string error;
    EXPECT_FALSE(PrepareMqtt({"mqtt://127.0.0.1", "", "", "/etc/hostname", false}, c, error));
    EXPECT_NE(error.find("--mqtt-ca"), std::string::npos) << error;  // a CA needs mqtts
    EXPECT_FALSE(PrepareMqtt({"mqtt://127.0.0.1", "", "/etc/hostname", "", false}, c, error));
    EXPECT_NE(error.find("user"), std::string::npos) << error;  // a password needs a user
    EXPECT_FALSE(PrepareMqtt({"mqtt://127.0.0.1", "a b", "", "", false}, c, error));
    ASSERT_TRUE(PrepareMqtt({"mqtt://127.0.0.1:1999", "", "", "", true}, c, error)) << error;
    EXPECT_EQ(c.Name, DefaultMqttName());
    EXPECT_EQ(c.Endpoint.iPort, 1999);
}

TEST(PublishQueueTest, LatestRetainedAndBoundedEvents) {
    PublishQueue q(3);
    q.Push({"s", "1", 0, true});
    for (int i = 1; i <= 5; ++i) q.Push({"a", "e" + std::to_string(i), 1, false});
    q.Push({"s", "2", 0, true});
    q.Push({"st", "x", 1, true});
    EXPECT_EQ(q.TakeDropped(), 2);
    EXPECT_EQ(q.TakeDropped(), 0);
    std::vector<std::string> order;
    MqttMessage m;
    while (q.Pop(m)) order.push_back(m.Topic + "=" + m.Payload);
    EXPECT_EQ(order, (std::vector<std::string>{"s=2", "st=x", "a=e3", "a=e4", "a=e5"}));

    // What could not be sent goes back in front, unless a newer value of its topic came.
    q.Push({"s", "3", 0, true});
    q.PushFront({"s", "2", 0, true});
    q.PushFront({"a", "e5", 1, false});
    q.Push({"a", "e6", 1, false});
    order.clear();
    while (q.Pop(m)) order.push_back(m.Topic + "=" + m.Payload);
    EXPECT_EQ(order, (std::vector<std::string>{"s=3", "a=e5", "a=e6"}));
}

TEST(MqttMessagesTest, TextsAndNumbers) {
    EXPECT_EQ(
        IsoTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(1766362281123LL))),
        "2025-12-22T00:11:21.123Z");
    EXPECT_EQ(JsonString("a\"b\\c\n\x01Тдеф"), "\"a\\\"b\\\\c\\n\\u0001Тдеф\"");
    EXPECT_EQ(JsonNumber(78.625), "78.625");
    EXPECT_EQ(JsonNumber(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
}

TEST(MqttMessagesTest, DiscoveryOfOneDevice) {
    const std::vector<MqttMessage> d = DiscoveryMessages(MqttTopics("still1"));
    ASSERT_EQ(d.size(), 11u);
    std::set<std::string> ids;
    for (const MqttMessage& m : d) {
        EXPECT_TRUE(m.bRetain);
        EXPECT_EQ(m.Topic.rfind("homeassistant/", 0), 0u) << m.Topic;
        EXPECT_EQ(m.Topic.substr(m.Topic.size() - 7), "/config") << m.Topic;
        const QJsonObject o = Json(m.Payload);
        for (const char* key :
             {"name", "unique_id", "state_topic", "value_template", "availability_topic"})
            EXPECT_TRUE(o[key].isString()) << m.Topic << " " << key;
        ids.insert(o["unique_id"].toString().toStdString());
        EXPECT_EQ(o["availability_topic"].toString(), "kr52/still1/availability");
        EXPECT_EQ(o["device"]["name"].toString(), "KR52 still1");
        EXPECT_EQ(o["device"]["model"].toString(), "KR7052");
        const std::string topic = m.Topic;
        const bool temperature = topic.find("/TBak/") != std::string::npos ||
                                 topic.find("/TDef/") != std::string::npos ||
                                 topic.find("/TCol/") != std::string::npos;
        if (temperature) {
            EXPECT_EQ(o["unit_of_measurement"].toString(), "°C") << topic;
            EXPECT_EQ(o["device_class"].toString(), "temperature") << topic;
        }
        if (topic.find("/Pow") != std::string::npos) {
            EXPECT_EQ(o["unit_of_measurement"].toString(), "%") << topic;
        }
        if (topic.find("/PBak/") != std::string::npos) {
            EXPECT_FALSE(o.contains("device_class")) << topic;
            EXPECT_EQ(o["unit_of_measurement"].toString(), "1/32 мм в.ст.") << topic;
        }
        if (topic.find("/PowBakRead/") != std::string::npos) {
            EXPECT_EQ(o["name"].toString(), "Мощность нагревателя (блок)");
            EXPECT_EQ(o["value_template"].toString(), "{{ value_json.PowBakRead }}");
        }
        if (topic.find("/status/") != std::string::npos) {
            EXPECT_EQ(o["state_topic"].toString(), "kr52/still1/status");
        }
        if (topic.find("binary_sensor/") != std::string::npos) {
            EXPECT_NE(o["value_template"].toString().indexOf("value_json.lamp"), -1) << topic;
        }
    }
    EXPECT_EQ(ids.size(), d.size());
}

// The units are the sensor settings' texts; a temperature unit Home Assistant does not convert
// keeps its text without the temperature class.
TEST(MqttMessagesTest, DiscoveryUnitsFromTheSensorSettings) {
    const struct {
        const char* tunit;
        bool bClass;
    } cases[] = {{"K", true}, {"°F", true}, {"°Ré", false}};
    for (const auto& c : cases) {
        SensUnits u;
        u.TUnit = c.tunit;
        u.PBakUnit = "Па";
        for (const MqttMessage& m : DiscoveryMessages(MqttTopics("s"), u)) {
            const QJsonObject o = Json(m.Payload);
            if (m.Topic.find("/TDef/") != std::string::npos) {
                EXPECT_EQ(o["unit_of_measurement"].toString().toStdString(), c.tunit);
                EXPECT_EQ(o.contains("device_class"), c.bClass) << c.tunit;
            }
            if (m.Topic.find("/PBak/") != std::string::npos)
                EXPECT_EQ(o["unit_of_measurement"].toString(), "Па");
        }
    }
}

// The records of a real cycle: a state per successful tick with every field, the status when it
// changes but never the counting text, the lamps' onsets as alarms.
class MonitorOnCycle : public ::testing::Test {
protected:
    void SetUp() override {
        rig.box.Temp = TemperatureData{{Raw(60.0), Raw(70.0), Raw(80.0), Raw(20.0)}};
        rig.c->ClockNow = [] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1766362281));
        };
        rig.c->AddTickListener(&monitor);
    }
    ControllerRig rig;
    RecordingPublisher pub;
    MqttMonitor monitor{pub, "t1", true};
};

TEST_F(MonitorOnCycle, StatePerTickWithEveryField) {
    rig.Start();
    rig.Tick();
    rig.box.fault = FaultKind::NoReply;
    rig.Tick();  // a failed tick: no state
    const auto states = pub.On("kr52/t1/state");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(states[0].bRetain);
    const QJsonObject o = Json(states[0].Payload);
    const char* numbers[] = {"tick",       "TBak",     "PBak",         "TDef",
                             "TCol",       "PowBak",   "PowCol",       "PowBakRead",
                             "PowColRead", "BakMode",  "SlivMode",     "dBakNagrevParam",
                             "dSlivParam", "dBakTMax", "dSlivTDefMax", "dSlivTColMax"};
    for (const char* k : numbers) EXPECT_TRUE(o[k].isDouble()) << k;
    for (const char* k : {"heater", "drawoff", "lampTBak", "lampTDef", "lampTCol"})
        EXPECT_TRUE(o[k].isBool()) << k;
    for (const char* k : {"dBakSeVal", "dSlivSeVal"})
        EXPECT_TRUE(o[k].isNull()) << k;  // no loop on
    EXPECT_EQ(o.size(), 25);              // the fields above, time and status
    EXPECT_EQ(o["time"].toString(), "2025-12-22T00:11:21.000Z");
    EXPECT_EQ(o["status"].toString(), "NumCycles=0");
    EXPECT_EQ(o["tick"].toInt(), 1);
    EXPECT_DOUBLE_EQ(o["TBak"].toDouble(), rig.c->TBak);
    EXPECT_DOUBLE_EQ(o["TCol"].toDouble(), rig.c->TCol);
    EXPECT_DOUBLE_EQ(o["dSlivTDefMax"].toDouble(), rig.c->dSlivTDefMax);
    EXPECT_EQ(o["lampTBak"].toBool(), rig.c->Form.Lamp[0] == 1);
}

// The state is handed over unmade (the sender makes it off the cycle's thread), from what the
// tick had: made after later ticks and program changes, each still says its own tick.
TEST_F(MonitorOnCycle, AStateMadeLaterSaysItsOwnTick) {
    rig.Start();
    RemoteProgram p;
    p.Name = "default";
    p.Stage = "heads";
    monitor.SetProgram(p);
    rig.Tick();
    const double firstTBak = rig.c->TBak;
    p.Stage = "body";
    monitor.SetProgram(p);
    rig.box.Temp = TemperatureData{{Raw(61.0), Raw(71.0), Raw(81.0), Raw(21.0)}};
    rig.Tick();
    monitor.ClearProgram();
    rig.Tick();
    std::vector<QJsonObject> made;
    for (const MqttMessage& m : pub.handed)
        if (m.Topic == "kr52/t1/state") {
            EXPECT_TRUE(m.MakePayload && m.Payload.empty());
            made.push_back(Json(m.Text()));
        }
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made[0]["tick"].toInt(), 1);
    EXPECT_EQ(made[0]["programStage"].toString(), "heads");
    EXPECT_DOUBLE_EQ(made[0]["TBak"].toDouble(), firstTBak);
    EXPECT_EQ(made[1]["tick"].toInt(), 2);
    EXPECT_EQ(made[1]["programStage"].toString(), "body");
    EXPECT_NE(made[1]["TBak"].toDouble(), firstTBak);
    EXPECT_FALSE(made[2].contains("programStage"));
}

// The run program's stage and volumes ride on the state once the front end sets them, and
// leave it when it clears them.
TEST_F(MonitorOnCycle, TheProgramsStageAndVolumesInTheState) {
    rig.Start();
    RemoteProgram p;
    p.Name = "default";
    p.Stage = "body";
    p.State = "holding";
    p.dStageS = 125.5;
    p.dHeadsMl = 1560;
    p.dBodyMl = 412.5;
    p.dTotalMl = 1972.5;
    monitor.SetProgram(p);
    rig.Tick();
    monitor.ClearProgram();
    rig.Tick();
    const auto states = pub.On("kr52/t1/state");
    ASSERT_EQ(states.size(), 2u);
    const QJsonObject o = Json(states[0].Payload);
    EXPECT_EQ(o.size(), 25 + 9);
    EXPECT_EQ(o["program"].toString(), "default");
    EXPECT_EQ(o["programStage"].toString(), "body");
    EXPECT_EQ(o["programState"].toString(), "holding");
    EXPECT_EQ(o["programEnd"].toString(), "");
    EXPECT_DOUBLE_EQ(o["programStageS"].toDouble(), 125.5);
    EXPECT_DOUBLE_EQ(o["headsMl"].toDouble(), 1560);
    EXPECT_DOUBLE_EQ(o["bodyMl"].toDouble(), 412.5);
    EXPECT_DOUBLE_EQ(o["tailsMl"].toDouble(), 0);
    EXPECT_DOUBLE_EQ(o["totalMl"].toDouble(), 1972.5);
    const QJsonObject after = Json(states[1].Payload);
    EXPECT_EQ(after.size(), 25);
    EXPECT_FALSE(after.contains("programStage"));
}

TEST(MqttMessagesTest, DiscoveryOfTheProgramsSensors) {
    const std::vector<MqttMessage> d = ProgramDiscoveryMessages(MqttTopics("still1"));
    ASSERT_EQ(d.size(), 4u);
    std::set<std::string> ids;
    for (const MqttMessage& m : DiscoveryMessages(MqttTopics("still1")))
        ids.insert(Json(m.Payload)["unique_id"].toString().toStdString());
    const QJsonObject device =
        Json(DiscoveryMessages(MqttTopics("still1"))[0].Payload)["device"].toObject();
    for (const MqttMessage& m : d) {
        EXPECT_TRUE(m.bRetain);
        EXPECT_EQ(m.Topic.rfind("homeassistant/sensor/kr52_still1/", 0), 0u) << m.Topic;
        const QJsonObject o = Json(m.Payload);
        EXPECT_TRUE(ids.insert(o["unique_id"].toString().toStdString()).second) << m.Topic;
        EXPECT_EQ(o["state_topic"].toString(), "kr52/still1/state");
        EXPECT_EQ(o["availability_topic"].toString(), "kr52/still1/availability");
        EXPECT_EQ(o["device"].toObject(), device) << "the same device";
        const bool volume = m.Topic.find("Ml/") != std::string::npos;
        EXPECT_EQ(o["unit_of_measurement"].toString(), volume ? "mL" : "") << m.Topic;
        EXPECT_EQ(o["device_class"].toString(), volume ? "volume" : "") << m.Topic;
    }
    const QJsonObject heads = Json(d[1].Payload);
    EXPECT_EQ(heads["name"].toString(), "Головы");
    EXPECT_EQ(heads["value_template"].toString(), "{{ value_json.headsMl | default(none) }}");
    EXPECT_EQ(Json(d[0].Payload)["value_template"].toString(),
              "{{ value_json.programStage | default(none) }}");
}

// What runs, not what the fields say: the setpoint the regulator steps with, and the power the
// box reports for the heater's channel beside the one the loop commanded.
TEST_F(MonitorOnCycle, SetpointInForceAndPowerReadBack) {
    rig.box.Power.Power[rig.c->VirtPBak_PowNum] = 70;  // a hot start, no loop on
    rig.c->Form.Sel[IDC_BAK_MODE] = 3;
    rig.c->Form.Text[IDC_BAK_PARAM] = "61";
    rig.c->OnBakModeChange();
    rig.Start();
    rig.Tick();
    QJsonObject o = Json(pub.On("kr52/t1/state").back().Payload);
    EXPECT_EQ(o["PowBak"].toInt(), 0);
    EXPECT_EQ(o["PowBakRead"].toInt(), 70);
    EXPECT_TRUE(o["dBakSeVal"].isNull());
    rig.c->Form.Check[IDC_BAK_ENABLE] = 1;
    rig.c->OnBakEnable();
    rig.c->Form.Text[IDC_BAK_PARAM] = "65";  // typed while the loop runs
    rig.Tick();
    o = Json(pub.On("kr52/t1/state").back().Payload);
    EXPECT_EQ(o["dBakSeVal"].toDouble(), 61.0);
    EXPECT_EQ(o["dBakNagrevParam"].toDouble(), 65.0);
    EXPECT_TRUE(o["dSlivSeVal"].isNull());
}

TEST_F(MonitorOnCycle, StatusChangesButNotTheCount) {
    rig.Start();
    for (int i = 0; i < 3; ++i) rig.Tick();
    rig.box.fault = FaultKind::NoReply;
    for (int i = 0; i < 3; ++i) rig.Tick();
    rig.Stop();
    std::vector<std::string> statuses;
    for (const auto& m : pub.On("kr52/t1/status")) {
        EXPECT_TRUE(m.bRetain);
        statuses.push_back(m.Payload);
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"Запуск...", "Ошибка связи", "Остановлен"}));
}

// The alarm topic carries the alarm lifecycle's events, the one authority on alarms: a lamp's
// onset is its alarm, a stop and start in between raises nothing again, and the alarm clears as
// the lifecycle decides (here on its own, as in the headless monitor).
TEST_F(MonitorOnCycle, LifecycleEventsAreTheAlarmTopic) {
    AlarmLifecycle alarms;
    alarms.bAutoClear = true;
    MqttAlarmForwarder forwarder(monitor);
    alarms.AddListener(&forwarder);
    rig.c->AddTickListener(&alarms);
    struct Detach {
        Controller& c;
        AlarmLifecycle& a;
        ~Detach() { c.RemoveTickListener(&a); }
    } detach{*rig.c, alarms};
    rig.c->Form.Text[IDC_BAK_TMAX] = "70";
    rig.Start();
    struct Step {
        double tbak;
        bool stopStart;  // stop and start again before the tick (lamps yellow meanwhile)
        const char* event;
        const char* text;
    } steps[] = {
        {60.0, false, nullptr, nullptr},
        {70.0, false, "ALARM", "Тбака 70.00 >= 70.00"},
        {75.0, false, nullptr, nullptr},
        {75.0, true, nullptr, nullptr},  // red, yellow, red again: the same alarm
        {69.5, false, nullptr, nullptr},
        {69.5, false, nullptr, nullptr},
        {69.5, false, nullptr, nullptr},
        {69.5, false, nullptr, nullptr},
        {69.5, false, "CLEAR", "Тбака"},  // the lifecycle's ticks below the dead band
        {80.0, false, "ALARM", "Тбака 80.00 >= 70.00"},
    };
    for (const Step& s : steps) {
        const std::size_t before = pub.On("kr52/t1/alarm").size();
        if (s.stopStart) {
            rig.Stop();
            rig.Start();
        }
        rig.box.Temp.Temp[rig.c->Virt_TBak_Num] = Raw(s.tbak);
        rig.Tick();
        const auto events = pub.On("kr52/t1/alarm");
        if (!s.event) {
            EXPECT_EQ(events.size(), before) << s.tbak;
            continue;
        }
        ASSERT_EQ(events.size(), before + 1) << s.tbak;
        EXPECT_FALSE(events.back().bRetain);
        EXPECT_EQ(events.back().iQos, 1);
        const QJsonObject o = Json(events.back().Payload);
        EXPECT_EQ(o["event"].toString(), s.event);
        EXPECT_EQ(o["kind"].toString(), "TBak");
        EXPECT_EQ(o["text"].toString().toStdString(), s.text);
        EXPECT_DOUBLE_EQ(o["value"].toDouble(), s.tbak);
        EXPECT_DOUBLE_EQ(o["limit"].toDouble(), 70.0);
        EXPECT_TRUE(o["time"].isString());
    }
    const std::size_t before = pub.On("kr52/t1/alarm").size();
    RemoteAlarmEvent e;
    e.Kind = "link";
    e.Text = "Ошибка связи";
    monitor.OnAlarmEvent(e);
    const auto events = pub.On("kr52/t1/alarm");
    ASSERT_EQ(events.size(), before + 1);
    const QJsonObject o = Json(events.back().Payload);
    EXPECT_EQ(o["kind"].toString(), "link");
    EXPECT_TRUE(o["value"].isNull());
}

// What arrives on kr52/NAME/cmd: exactly heater_off and drawoff_off, not retained, switch that
// loop off through its handler; nothing else does anything, nothing ever switches a loop on.
class Commands : public ::testing::Test {
protected:
    void SetUp() override {
        MainForm& f = rig.c->Form;
        f.Sel[IDC_BAK_MODE] = 1;  // heater power in percent
        f.Text[IDC_BAK_PARAM] = "60";
        f.Sel[IDC_SLIV_MODE] = 1;  // valve opening in percent
        f.Text[IDC_SLIV_PARAM] = "100";
        rig.c->UpdateData(true);
        rig.c->UpdateData(false);
        rig.Start();
    }
    void SwitchOn(int id) {
        rig.c->Form.Check[id] = 1;
        if (id == IDC_BAK_ENABLE)
            rig.c->OnBakEnable();
        else
            rig.c->OnSlivEnable();
    }
    std::vector<std::string> Deliver(MqttMonitor& m, const std::string& payload, bool retained,
                                     const std::string& topic = "kr52/t1/cmd") {
        m.OnMessage(topic, payload, retained);
        return ApplyRemoteCommands(*rig.c, m.TakeInbox().Commands);
    }
    ControllerRig rig;
    RecordingPublisher pub;
};

TEST_F(Commands, OnlyTheExactWordsSwitchALoopOff) {
    const int heaterChan = rig.c->VirtPBak_PowNum, valveChan = rig.c->Virt_SlivClapPowNum;
    struct Case {
        const char* payload;
        bool retained;
        bool allow;
        const char* topic;
        bool heaterOff, valveOff;
    } cases[] = {
        {"heater_off", false, true, "kr52/t1/cmd", true, false},
        {"drawoff_off", false, true, "kr52/t1/cmd", false, true},
        {"heater_off", true, true, "kr52/t1/cmd", false, false},    // retained
        {"heater_off", false, false, "kr52/t1/cmd", false, false},  // control not allowed
        {"heater_off", false, true, "kr52/t2/cmd", false, false},   // another column
        {"heater_off\n", false, true, "kr52/t1/cmd", false, false},
        {"HEATER_OFF", false, true, "kr52/t1/cmd", false, false},
        {"heater_on", false, true, "kr52/t1/cmd", false, false},
        {"", false, true, "kr52/t1/cmd", false, false},
    };
    for (const Case& c : cases) {
        SwitchOn(IDC_BAK_ENABLE);
        SwitchOn(IDC_SLIV_ENABLE);
        rig.Tick();
        ASSERT_TRUE(rig.c->bBakEnable && rig.c->bSlivEnable);
        MqttMonitor m(pub, "t1", c.allow);
        const std::size_t mark = rig.Mark();
        Deliver(m, c.payload, c.retained, c.topic);
        std::vector<std::pair<int, int>> expected;
        if (c.heaterOff) expected.emplace_back(heaterChan, 0);
        if (c.valveOff) expected.emplace_back(valveChan, 0);
        EXPECT_EQ(rig.ChanWrites(mark), expected) << c.payload;
        EXPECT_EQ(rig.c->Form.GetCheck(IDC_BAK_ENABLE), c.heaterOff ? 0 : 1) << c.payload;
        EXPECT_EQ(rig.c->bBakEnable, c.heaterOff ? 0 : 1) << c.payload;
        EXPECT_EQ(rig.c->bSlivEnable, c.valveOff ? 0 : 1) << c.payload;
        // The next tick regulates only the loops still on.
        const std::size_t tickMark = rig.Mark();
        rig.Tick();
        bool heaterSent = false;
        for (const auto& [chan, value] : rig.ChanWrites(tickMark)) heaterSent |= chan == heaterChan;
        EXPECT_EQ(heaterSent, !c.heaterOff) << c.payload;
    }
}

TEST_F(Commands, NeverSwitchesOnAndSaysIgnoredOnce) {
    MqttMonitor m(pub, "t1", true);
    const std::size_t mark = rig.Mark();
    const auto said = Deliver(m, "heater_off", false);  // the heater is off already
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("already off"), std::string::npos);
    EXPECT_EQ(rig.c->Form.GetCheck(IDC_BAK_ENABLE), 0);
    EXPECT_TRUE(rig.ChanWrites(mark).empty());

    for (const char* p : {"heater_on", "dBakNagrevParam=99", "heater_on"})
        m.OnMessage("kr52/t1/cmd", p, false);
    m.OnMessage("kr52/t1/cmd", "heater_off", true);
    m.OnMessage("kr52/t1/cmd", "drawoff_off", true);
    const RemoteInbox in = m.TakeInbox();
    EXPECT_TRUE(in.Commands.empty());
    ASSERT_EQ(in.Notes.size(), 2u);  // one for unknown words, one for retained messages
    EXPECT_NE(in.Notes[0].find("heater_on"), std::string::npos);
    EXPECT_NE(in.Notes[1].find("retained"), std::string::npos);
}

// A command taken while a tick runs (a nested event loop of the window) waits for its end.
TEST_F(Commands, ActedOnBetweenTicksOnly) {
    SwitchOn(IDC_BAK_ENABLE);
    rig.Tick();
    // A port nothing listens on: the session runs, unconnected.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    close(s);
    MqttRunConfig config;
    std::string error;
    ASSERT_TRUE(PrepareMqtt({"mqtt://127.0.0.1:" + std::to_string(port), "t1", "", "", true},
                            config, error));
    MqttSession session(config);
    AlarmLifecycle alarms;
    ASSERT_TRUE(session.Start(*rig.c, alarms, error)) << error;
    session.Monitor().OnMessage("kr52/t1/cmd", "heater_off", false);
    rig.c->bTickBusy = 1;
    session.Poll();
    EXPECT_EQ(rig.c->bBakEnable, 1);
    rig.c->bTickBusy = 0;
    const auto said = session.Poll();
    EXPECT_EQ(rig.c->bBakEnable, 0);
    bool told = false;
    for (const auto& line : said) told |= line.find("heater switched off") != std::string::npos;
    EXPECT_TRUE(told);
    session.Stop();
}
