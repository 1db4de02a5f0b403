#pragma once
// The column on MQTT: a listener of the tick records that publishes the state of every
// successful tick, the status when it changes and the alarm events; and the inbox of what came
// back from the network (commands on kr52/NAME/cmd, connection changes), which the cycle's
// thread empties between ticks.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "controller/TickRecord.h"
#include "remote/MqttMessages.h"
#include "remote/Publisher.h"

class Controller;

enum class RemoteCommand { HeaterOff, DrawOffOff };

struct RemoteInbox {
    std::vector<RemoteCommand> Commands;
    std::vector<std::string> Notes;                    // to be said once: ignored messages
    std::vector<std::pair<bool, std::string>> States;  // every change, in order
};

class MqttMonitor : public TickListener {
public:
    MqttMonitor(Publisher& publisher, const std::string& name, bool allowStop);

    // Cycle thread.
    void OnTickRecord(const TickRecord& record) override;
    // An event of the alarm lifecycle; once one is attached the lamps' onsets are no longer
    // published as alarms.
    void OnAlarmEvent(const RemoteAlarmEvent& event);
    void UseAlarmLifecycle() { bLampAlarms_ = false; }
    void PublishStatus(const std::string& status, std::chrono::system_clock::time_point t);
    // The run program's latest figures, carried by the following states (cycle thread); Clear
    // once no program is shown.
    void SetProgram(const RemoteProgram& program) {
        program_ = program;
        bProgram_ = true;
    }
    void ClearProgram() { bProgram_ = false; }
    // What arrived since the last call.
    RemoteInbox TakeInbox();

    // Network thread.
    void OnMessage(const std::string& topic, const std::string& payload, bool retained);
    void OnConnectionState(bool connected, const std::string& text);
    // Called on the network thread after something was put into the inbox (the window posts a
    // queued call with it); set before the client starts.
    std::function<void()> Wake;

    // Any thread: the latest connection state.
    bool Connected() const;
    std::string ConnectionText() const;

    const MqttTopics& Topics() const { return topics_; }
    bool AllowStop() const { return bAllowStop_; }

private:
    void Alarm(const TickRecord& r, int lamp, int& last, const char* kind, const char* text,
               double value, double limit);

    Publisher& publisher_;
    MqttTopics topics_;
    bool bAllowStop_;
    bool bLampAlarms_ = true;
    RemoteProgram program_;
    bool bProgram_ = false;
    int lastLamp_[3] = {-1, -1, -1};  // the last known colour of each lamp (yellow is unknown)

    mutable std::mutex mutex_;
    RemoteInbox inbox_;
    bool bSaidRetained_ = false, bSaidUnknown_ = false;
    bool bConnected_ = false;
    std::string connectionText_ = "connecting";
};

// Acts on the commands as clicks on the loop's enable box would, on the cycle's thread between
// ticks: only ever switches a loop off. Returns what was done, one line each.
std::vector<std::string> ApplyRemoteCommands(Controller& ctl,
                                             const std::vector<RemoteCommand>& commands);
