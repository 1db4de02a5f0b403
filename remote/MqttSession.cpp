#include "remote/MqttSession.h"

#include <unistd.h>

#include "alarms/AlarmLifecycle.h"
#include "controller/Controller.h"

MqttSession::MqttSession(const MqttRunConfig& config) : config_(config) {
    const MqttTopics topics(config_.Name);
    MosquittoPublisher::Config c;
    c.Endpoint = config_.Endpoint;
    c.Password = config_.Password;
    config_.Password.clear();  // only the client holds it, for the connection
    c.CaFile = config_.CaFile;
    c.iPollMs = config_.iStatePollMs;
    c.ClientId = "kr52-" + config_.Name + "-" + std::to_string(getpid());
    c.Will = {topics.Availability, "offline", 1, true};
    c.Online = {topics.Availability, "online", 1, true};
    c.Birth = DiscoveryMessages(topics, config_.Units, config_.EntityNames);
    for (MqttMessage& m : ProgramDiscoveryMessages(topics, config_.EntityNames))
        c.Birth.push_back(std::move(m));
    if (config_.bAllowStop) c.Subscribe.push_back(topics.Cmd);
    c.DroppedNotice = [alarm = topics.Alarm](long long n) {
        return MqttMessage{alarm, DroppedJson(std::chrono::system_clock::now(), n), 1, false};
    };
    // The monitor exists before the client's threads can call into it.
    auto* self = this;
    c.OnMessage = [self](const std::string& t, const std::string& p, bool r) {
        self->monitor_->OnMessage(t, p, r);
    };
    c.OnState = [self](bool connected, const std::string& text) {
        self->monitor_->OnConnectionState(connected, text);
    };
    client_ = std::make_unique<MosquittoPublisher>(std::move(c));
    monitor_ = std::make_unique<MqttMonitor>(*client_, config_.Name, config_.bAllowStop);
}

MqttSession::~MqttSession() { Stop(); }

bool MqttSession::Start(Controller& ctl, AlarmLifecycle& alarms, std::string& error,
                        std::function<void()> wake) {
    monitor_->Wake = std::move(wake);
    if (!client_->Start(error)) return false;
    ctl_ = &ctl;
    ctl.AddTickListener(monitor_.get());
    monitor_->PublishStatus(ctl.StatusText,
                            ctl.ClockNow ? ctl.ClockNow() : std::chrono::system_clock::now());
    forwarder_ = std::make_unique<MqttAlarmForwarder>(*monitor_);
    alarms_ = &alarms;
    alarms.AddListener(forwarder_.get());
    return true;
}

void MqttSession::Stop() {
    if (alarms_) alarms_->RemoveListener(forwarder_.get());
    alarms_ = nullptr;
    if (ctl_) ctl_->RemoveTickListener(monitor_.get());
    ctl_ = nullptr;
    client_->Stop();
}

std::vector<std::string> MqttSession::Poll() {
    RemoteInbox in = monitor_->TakeInbox();
    std::vector<std::string> said;
    for (const auto& [connected, text] : in.States) said.push_back("MQTT: " + text);
    for (std::string& n : in.Notes) said.push_back(std::move(n));
    pending_.insert(pending_.end(), in.Commands.begin(), in.Commands.end());
    if (ctl_ && !pending_.empty() && !ctl_->bTickBusy) {
        for (std::string& s : ApplyRemoteCommands(*ctl_, pending_)) said.push_back(std::move(s));
        pending_.clear();
    }
    return said;
}
