#pragma once
// One run's remote monitoring (run/ColumnRun owns it): the Mosquitto client and the tick
// listener wired together and attached to the controller and to the alarm lifecycle.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "remote/MosquittoPublisher.h"
#include "remote/MqttMonitor.h"
#include "remote/MqttSettings.h"

class AlarmLifecycle;
class Controller;

class MqttSession {
public:
    explicit MqttSession(const MqttRunConfig& config);
    // Detaches and ends cleanly (Stop).
    ~MqttSession();

    // `wake` is called on a network thread when something waits in the inbox. Attaches the
    // listener to the controller and to the alarm lifecycle (whose events are the alarm topic's),
    // publishes the current status and starts connecting in the background.
    bool Start(Controller& ctl, AlarmLifecycle& alarms, std::string& error,
               std::function<void()> wake = {});
    // Detaches from the controller and ends the connection with "offline".
    void Stop();

    // On the cycle's thread between ticks: acts on the commands received and returns the lines
    // to say (connection changes, commands done, messages ignored). Inside a tick (a nested
    // event loop of the window) it does nothing; the commands wait.
    std::vector<std::string> Poll();

    MqttMonitor& Monitor() { return *monitor_; }
    MosquittoPublisher& Client() { return *client_; }
    const MqttRunConfig& Config() const { return config_; }
    // "connected to mqtt://HOST:PORT", "cannot connect to ...", "connecting".
    bool Connected() const { return monitor_->Connected(); }
    std::string ConnectionText() const { return monitor_->ConnectionText(); }

private:
    MqttRunConfig config_;
    std::unique_ptr<MosquittoPublisher> client_;
    std::unique_ptr<MqttMonitor> monitor_;
    Controller* ctl_ = nullptr;
    AlarmLifecycle* alarms_ = nullptr;
    std::unique_ptr<MqttAlarmForwarder> forwarder_;
    std::vector<RemoteCommand> pending_;
};
