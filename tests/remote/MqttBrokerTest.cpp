// kr52ctl monitor publishing to a real Mosquitto broker on 127.0.0.1: the state of every tick,
// availability with its last will, discovery, a broker restarted mid-run, the password file's
// rule, commands on cmd, and a broker that is not there.
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/QSettingsProfileStore.h"
#include "remote/MosquittoPublisher.h"
#include "tests/monitor/MonitorFixture.h"
#include "tests/remote/BrokerFixture.h"

using namespace monitor_test;
using namespace broker_test;

namespace {

QJsonObject Json(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

class MqttBroker : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", dir_.Path().c_str(), 1);  // the alarm journal
        ASSERT_TRUE(broker_.Running()) << "mosquitto did not start";
    }
    std::vector<std::string> Ctl(std::vector<std::string> args) const {
        args.insert(args.begin(), {KR52CTL_PATH, "--simulate", "--profile", profile_});
        return args;
    }
    std::vector<std::string> Monitor(std::vector<std::string> more) const {
        std::vector<std::string> args = {"monitor",     "--quiet",     "--mqtt",
                                         broker_.Url(), "--mqtt-name", "still1"};
        args.insert(args.end(), more.begin(), more.end());
        return Ctl(args);
    }
    static bool HeaterIs(const Received& m, bool on) {
        return m.topic == "kr52/still1/state" && Json(m.payload)["heater"].toBool() == on;
    }

    ScratchDir dir_;
    const std::string profile_ = dir_ / "profile.ini";
    TestBroker broker_{dir_.Path()};
};

}  // namespace

TEST_F(MqttBroker, StateEveryTickAvailabilityAndDiscovery) {
    Subscriber sub(broker_.Port(), {"kr52/#", "homeassistant/#"});
    ASSERT_TRUE(sub.WaitSubscribed());
    const Result r = monitor_test::Run(Monitor({"--ticks", "5", "--tick-ms", "50"}), dir_ / "err");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("MQTT: connected to " + broker_.Url()), std::string::npos) << r.err;
    ASSERT_TRUE(sub.WaitFor(Has("kr52/still1/availability", "offline")));

    const auto avail = sub.On("kr52/still1/availability");
    ASSERT_EQ(avail.size(), 2u);
    EXPECT_EQ(avail[0].payload, "online");
    EXPECT_EQ(avail[1].payload, "offline");

    const auto states = sub.On("kr52/still1/state");
    ASSERT_EQ(states.size(), 5u);
    for (std::size_t i = 0; i < states.size(); ++i) {
        const QJsonObject o = Json(states[i].payload);
        EXPECT_EQ(o["tick"].toInt(), static_cast<int>(i) + 1);
        EXPECT_EQ(o.size(), 25) << states[i].payload;
        EXPECT_GT(o["TBak"].toDouble(), 0.0);
        EXPECT_EQ(o["status"].toString(), QString("NumCycles=%1").arg(i));
    }
    std::vector<std::string> statuses;
    for (const auto& m : sub.On("kr52/still1/status")) statuses.push_back(m.payload);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), "Остановлен");
    for (const auto& s : statuses) EXPECT_EQ(s.rfind("NumCycles", 0), std::string::npos) << s;

    int discovery = 0;
    for (const auto& m : sub.Messages()) {
        if (m.topic.rfind("homeassistant/", 0) != 0) continue;
        ++discovery;
        const QJsonObject o = Json(m.payload);
        EXPECT_FALSE(o["unique_id"].toString().isEmpty()) << m.payload;
        EXPECT_EQ(o["availability_topic"].toString(), "kr52/still1/availability");
        EXPECT_EQ(o["device"]["name"].toString(), "KR52 still1");
    }
    EXPECT_EQ(discovery, 11 + 4);  // the column's sensors and the run program's

    // A later viewer gets the retained topics at once.
    Subscriber late(broker_.Port(), {"kr52/still1/#"});
    ASSERT_TRUE(late.WaitFor(Count("kr52/still1/state", 1)));
    ASSERT_TRUE(late.WaitFor(Has("kr52/still1/availability", "offline")));
    EXPECT_EQ(Json(late.On("kr52/still1/state")[0].payload)["tick"].toInt(), 5);
}

TEST_F(MqttBroker, KilledRunGoesOfflineByItsLastWill) {
    Subscriber sub(broker_.Port(), {"kr52/still1/#"});
    ASSERT_TRUE(sub.WaitSubscribed());
    Child ctl(Monitor({"--tick-ms", "50"}), dir_ / "err");
    ASSERT_TRUE(sub.WaitFor(Count("kr52/still1/state", 2)));
    EXPECT_FALSE(sub.WaitFor(Has("kr52/still1/availability", "offline"), 0));
    kill(ctl.Pid(), SIGKILL);
    EXPECT_TRUE(sub.WaitFor(Has("kr52/still1/availability", "offline")));
}

TEST_F(MqttBroker, BrokerRestartedMidRunIsReconnected) {
    Child ctl(Monitor({"--tick-ms", "100", "--ticks", "600"}), dir_ / "err");
    {
        Subscriber sub(broker_.Port(), {"kr52/still1/state"});
        ASSERT_TRUE(sub.WaitFor(Count("kr52/still1/state", 2)));
    }
    broker_.Kill();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // ticks while it is gone
    ASSERT_TRUE(broker_.Start());
    Subscriber sub(broker_.Port(), {"kr52/still1/#"});
    ASSERT_TRUE(sub.WaitFor(Has("kr52/still1/availability", "online")));
    ASSERT_TRUE(sub.WaitFor(Count("kr52/still1/state", 3)));
    const auto states = sub.On("kr52/still1/state");
    EXPECT_LT(Json(states[1].payload)["tick"].toInt(), Json(states[2].payload)["tick"].toInt());
    kill(ctl.Pid(), SIGTERM);
    EXPECT_EQ(ctl.Wait(), 0);
    const std::string err = Slurp(dir_ / "err");
    EXPECT_NE(err.find("MQTT: disconnected"), std::string::npos) << err;
    const auto first = err.find("MQTT: connected");
    EXPECT_NE(err.find("MQTT: connected", first + 1), std::string::npos) << err;
}

TEST_F(MqttBroker, PasswordFileOthersCanReadIsRefused) {
    const std::string pw = dir_ / "pw";
    std::ofstream(pw) << "s3cret\n";
    chmod(pw.c_str(), 0644);
    const std::string url = "mqtt://still@127.0.0.1:" + std::to_string(broker_.Port());
    const Result r = monitor_test::Run(
        Ctl({"monitor", "--ticks", "1", "--mqtt", url, "--mqtt-password-file", pw}), dir_ / "err");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(pw), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");  // refused before monitoring starts
}

// The broker checks the password: the right one connects, a wrong one is refused and said so;
// neither is ever printed.
TEST(MqttBrokerAuth, PasswordFromTheFileReachesTheBroker) {
    ScratchDir dir;
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
    const std::string passwd = dir / "passwd";
    const std::string make = "mosquitto_passwd -c -b '" + passwd + "' still s3cret >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no mosquitto_passwd";
    TestBroker broker(dir.Path(), "allow_anonymous false\npassword_file " + passwd + "\n");
    ASSERT_TRUE(broker.Running());
    const std::string url = "mqtt://still@127.0.0.1:" + std::to_string(broker.Port());
    for (const char* word : {"s3cret", "wrong"}) {
        const std::string pw = dir / "pw";
        std::ofstream(pw) << word << "\n";
        chmod(pw.c_str(), 0600);
        const Result r = monitor_test::Run(
            {KR52CTL_PATH, "--simulate", "--profile", dir / "p.ini", "monitor", "--quiet",
             "--ticks", "3", "--tick-ms", "300", "--mqtt", url, "--mqtt-password-file", pw},
            dir / "err");
        EXPECT_EQ(r.status, 0) << r.err;
        const bool right = std::string(word) == "s3cret";
        EXPECT_EQ(r.err.find("MQTT: connected") != std::string::npos, right) << r.err;
        if (!right) {
            EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.err.find(word), std::string::npos) << r.err;
    }
}

TEST_F(MqttBroker, CmdHeaterOffSwitchesTheLoopOffNothingElseActs) {
    {
        QSettingsProfileStore ini(QString::fromStdString(profile_));
        WriteRegulatingPreset(ini, 0, "Отбор тела");
    }
    Subscriber sub(broker_.Port(), {"kr52/still1/state"});
    ASSERT_TRUE(sub.WaitSubscribed());
    // Left on the broker from before: a retained command must not act.
    ASSERT_TRUE(sub.Publish("kr52/still1/cmd", "heater_off", true));
    Child ctl(Monitor({"--preset", "0", "--heater", "--draw-off", "--mqtt-allow-stop", "--tick-ms",
                       "100"}),
              dir_ / "err");
    ASSERT_TRUE(sub.WaitFor(Count("kr52/still1/state", 1)));
    for (const char* p : {"heater_on", "heater_off ", "dBakNagrevParam=120"})
        ASSERT_TRUE(sub.Publish("kr52/still1/cmd", p, false));
    const std::size_t seen = sub.Messages().size();
    ASSERT_TRUE(sub.WaitFor(Count("kr52/still1/state", seen + 4)));  // time to act, had it
    for (const auto& m : sub.Messages()) {
        EXPECT_TRUE(HeaterIs(m, true)) << m.payload;
        EXPECT_EQ(Json(m.payload)["dBakNagrevParam"].toDouble(), 99.0);
    }

    ASSERT_TRUE(sub.Publish("kr52/still1/cmd", "heater_off", false));
    ASSERT_TRUE(sub.WaitFor(
        [](const std::vector<Received>& ms) { return !ms.empty() && HeaterIs(ms.back(), false); }));
    const QJsonObject last = Json(sub.Messages().back().payload);
    EXPECT_EQ(last["PowBak"].toInt(), 0);
    EXPECT_TRUE(last["drawoff"].toBool());  // the other loop runs on

    kill(ctl.Pid(), SIGTERM);
    EXPECT_EQ(ctl.Wait(), 0);
    const std::string err = Slurp(dir_ / "err");
    EXPECT_NE(err.find("ignored a retained message"), std::string::npos) << err;
    EXPECT_NE(err.find("ignored 'heater_on'"), std::string::npos) << err;
    EXPECT_EQ(err.find("ignored 'heater_off '"), std::string::npos) << "said only once: " << err;
    EXPECT_NE(err.find("heater switched off"), std::string::npos) << err;
}

// No broker at the address: the run's ticks are those of a run without MQTT, tick for tick, and
// the failure is said once.
TEST_F(MqttBroker, ClosedPortChangesNothingInTheRun) {
    const std::string closed = "mqtt://127.0.0.1:" + std::to_string(FreePort());
    const std::vector<std::string> run = {"monitor", "--tick-ms", "0", "--ticks", "300"};
    const Result plain = monitor_test::Run(Ctl(run), dir_ / "err0");
    std::vector<std::string> withMqtt = run;
    withMqtt.insert(withMqtt.end(), {"--mqtt", closed, "--mqtt-name", "still1"});
    const Result r = monitor_test::Run(Ctl(withMqtt), dir_ / "err1");
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(TickLines(r.out).size(), 300u);
    EXPECT_EQ(r.out, plain.out);
    const auto first = r.err.find("cannot connect");
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot connect", first + 1), std::string::npos) << r.err;
}

// The alarm lifecycle's events on the alarm topic: the tank above its limit from the first tick.
TEST_F(MqttBroker, AlarmEventsOfTheLifecycle) {
    Subscriber sub(broker_.Port(), {"kr52/still1/alarm"});
    ASSERT_TRUE(sub.WaitSubscribed());
    const Result r = monitor_test::Run(
        Monitor({"--ticks", "3", "--tick-ms", "50", "--no-beep", "--set", "dBakTMax=50"}),
        dir_ / "err");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(sub.WaitFor(Count("kr52/still1/alarm", 1)));
    const auto alarms = sub.On("kr52/still1/alarm");
    EXPECT_FALSE(alarms[0].retain);
    const QJsonObject o = Json(alarms[0].payload);
    EXPECT_EQ(o["event"].toString(), "ALARM");
    EXPECT_EQ(o["kind"].toString(), "TBak");
    EXPECT_TRUE(o["text"].toString().startsWith("Тбака")) << alarms[0].payload;
    EXPECT_GT(o["value"].toDouble(), 50.0);
    EXPECT_EQ(o["limit"].toDouble(), 50.0);
    EXPECT_TRUE(o["time"].isString());
}

// The client on its own: started while the broker is down, it keeps the latest retained value
// and the newest 1000 events, and says on connection how many it had to drop.
TEST(MqttClient, QueueWhileDownThenDroppedCountOnConnection) {
    ScratchDir dir;
    const int port = FreePort();
    MosquittoPublisher::Config c;
    c.Endpoint.Host = "127.0.0.1";
    c.Endpoint.iPort = port;
    c.ClientId = "kr52-queue-test";
    c.Online = {"q/availability", "online", 1, true};
    c.iMaxEvents = 1000;
    c.iFirstDelayMs = 3000;  // time for the subscriber below to be there first
    c.DroppedNotice = [](long long n) {
        return MqttMessage{"q/events", "dropped " + std::to_string(n), 1, false};
    };
    MosquittoPublisher client(c);
    std::string error;
    ASSERT_TRUE(client.Start(error)) << error;
    for (int i = 1; i <= 1005; ++i) client.Publish({"q/events", std::to_string(i), 1, false});
    for (int i = 1; i <= 3; ++i) client.Publish({"q/state", std::to_string(i), 0, true});
    EXPECT_FALSE(client.Connected());

    TestBroker broker(dir.Path(), "allow_anonymous true\n", port);
    ASSERT_TRUE(broker.Running());
    Subscriber sub(port, {"q/#"});
    ASSERT_TRUE(sub.WaitSubscribed());
    ASSERT_TRUE(sub.WaitFor(Has("q/state", "3")));
    ASSERT_TRUE(sub.WaitFor(Count("q/events", 1001)));
    const auto events = sub.On("q/events");
    EXPECT_EQ(events.front().payload, "dropped 5");
    EXPECT_EQ(events[1].payload, "6");
    EXPECT_EQ(events.back().payload, "1005");
    EXPECT_EQ(sub.On("q/state").size(), 1u);  // the latest only
    client.Stop();
}

// Whether "localhost" names 127.0.0.1 before any other address (a bare root may have no
// /etc/hosts, or give ::1 first, where the broker does not listen).
static bool LocalhostIsFirst127() {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (::getaddrinfo("localhost", nullptr, &hints, &res) != 0 || !res) return false;
    const bool ok = res->ai_family == AF_INET &&
                    reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr.s_addr ==
                        htonl(INADDR_LOOPBACK);
    ::freeaddrinfo(res);
    return ok;
}

// mqtts: the broker's certificate is verified against --mqtt-ca, and so is its name; without
// the authority, with another one, under another name, or on a port without TLS there is no
// connection, and the TLS failure is said once with its reason, retry after retry.
TEST(MqttBrokerTls, CertificateAndNameAreVerified) {
    ScratchDir dir;
    setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
    const std::string d = dir.Path();
    const std::string make =
        "cd '" + d +
        "' && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 "
        "-subj /CN=kr52-test-ca && "
        "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
        "-subj /CN=127.0.0.1 && "
        "printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && "
        "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial "
        "-out server.crt -days 2 -extfile san.ext && "
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.crt -days 2 "
        "-subj /CN=kr52-other-ca";
    if (std::system(("(" + make + ") >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "no openssl";
    // A second listener, without TLS.
    const int plainPort = FreePort();
    TestBroker broker(d, "allow_anonymous true\ncafile " + d + "/ca.crt\ncertfile " + d +
                             "/server.crt\nkeyfile " + d + "/server.key\nlistener " +
                             std::to_string(plainPort) + " 127.0.0.1\n");
    ASSERT_TRUE(broker.Running());
    const std::string port = std::to_string(broker.Port());
    const std::string verifyFailed = ": certificate verify failed";
    struct Case {
        std::string host, port;
        const char* ca;  // the authority given, none: the system's
        std::string said;
    } cases[] = {
        {"127.0.0.1", port, "ca.crt", "connected to mqtts://127.0.0.1:" + port},
        // the system's authorities do not know this one, nor does the other authority
        {"127.0.0.1", port, nullptr, "TLS failure with mqtts://127.0.0.1:" + port + verifyFailed},
        {"127.0.0.1", port, "other.crt",
         "TLS failure with mqtts://127.0.0.1:" + port + verifyFailed},
        // the certificate names 127.0.0.1 only
        {"localhost", port, "ca.crt", "TLS failure with mqtts://localhost:" + port + verifyFailed},
        {"127.0.0.1", std::to_string(plainPort), "ca.crt",
         "TLS failure with mqtts://127.0.0.1:" + std::to_string(plainPort) +
             ": unexpected eof while reading (is it a TLS port?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        if (c.host == "localhost" && !LocalhostIsFirst127()) continue;  // no such name here
        // Two tries: at once and a second later.
        std::vector<std::string> args = {
            KR52CTL_PATH, "--simulate", "--profile", d + "/p.ini",
            "monitor",    "--quiet",    "--ticks",   "5",
            "--tick-ms",  "300",        "--mqtt",    "mqtts://" + c.host + ":" + c.port};
        if (c.ca) args.insert(args.end(), {"--mqtt-ca", d + "/" + c.ca});
        const Result r = monitor_test::Run(args, d + "/err");
        EXPECT_EQ(r.status, 0) << r.err;
        const std::string line = "kr52ctl: monitor: MQTT: " + c.said + "\n";
        const auto at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("MQTT:", at + line.size()), std::string::npos) << "once: " << r.err;
    }
}

// A listener that takes the connection and never answers: "not answering" once the handshake
// time is over, once, and the client goes on trying; its end does not wait for the broker.
TEST(MqttClient, ABrokerThatNeverAnswersIsSaidNotAnswering) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(s, 16), 0);  // the kernel completes the connections; nobody reads them
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);

    MosquittoPublisher::Config c;
    c.Endpoint.Host = "127.0.0.1";
    c.Endpoint.iPort = port;
    c.ClientId = "kr52-silent-test";
    c.iHandshakeMs = 1000;
    c.iFirstDelayMs = 100;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> said;
    c.OnState = [&](bool connected, const std::string& text) {
        std::lock_guard<std::mutex> lock(m);
        said.push_back((connected ? "+ " : "- ") + text);
        cv.notify_all();
    };
    MosquittoPublisher client(c);
    std::string error;
    ASSERT_TRUE(client.Start(error)) << error;
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return !said.empty(); }));
    }
    // Two more tries (after 0.1 and 0.2 s, each one second long) say nothing new.
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    client.Stop();
    close(s);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(said, (std::vector<std::string>{"- mqtt://127.0.0.1:" + std::to_string(port) +
                                              " not answering: no reply to the connection "
                                              "within 1 s"}));
}
