#include "remote/MqttMonitor.h"

#include <memory>
#include <optional>

MqttMonitor::MqttMonitor(Publisher& publisher, const std::string& name, bool allowStop)
    : publisher_(publisher), topics_(name), bAllowStop_(allowStop) {}

void MqttMonitor::PublishStatus(const std::string& status, std::chrono::system_clock::time_point) {
    if (status.rfind("NumCycles=", 0) == 0) return;  // the count would be a message a tick
    publisher_.Publish({topics_.Status, status, 1, true});
}

namespace {

// What one state message is made of, taken on the cycle's thread and formatted by the sender.
struct StateInput {
    TickRecord Record;
    std::optional<RemoteProgram> Program;
};

}  // namespace

void MqttMonitor::OnTickRecord(const TickRecord& r) {
    if (r.kind == TickRecord::Kind::Tick) {
        auto in = std::make_shared<const StateInput>(
            StateInput{r, bProgram_ ? std::optional<RemoteProgram>(program_) : std::nullopt});
        MqttMessage m{topics_.State, {}, 0, true};
        m.MakePayload = [in] {
            return StateJson(in->Record, in->Program ? &*in->Program : nullptr);
        };
        publisher_.Publish(m);
    }
    if (r.bStatusChanged) PublishStatus(r.Status, r.Time);
}

void MqttAlarmForwarder::OnAlarmEvent(const AlarmEvent& e) {
    RemoteAlarmEvent r;
    r.Time = e.Time;
    r.bAlarm = e.Event == AlarmEvent::Type::Alarm;
    r.Kind = AlarmKindName(e.Kind);
    r.Text = e.Text;
    r.dValue = e.Value;
    r.dLimit = e.Limit;
    monitor_.OnAlarmEvent(r);
}

void MqttMonitor::OnAlarmEvent(const RemoteAlarmEvent& e) {
    publisher_.Publish({topics_.Alarm, AlarmJson(e), 1, false});
}

RemoteInbox MqttMonitor::TakeInbox() {
    std::lock_guard<std::mutex> lock(mutex_);
    RemoteInbox out = std::move(inbox_);
    inbox_ = RemoteInbox{};
    return out;
}

namespace {
// A received text made safe to print: printable ASCII only, at most 40 characters.
std::string Printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (out.size() >= 40) {
            out += "...";
            break;
        }
        out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return out;
}
}  // namespace

void MqttMonitor::OnMessage(const std::string& topic, const std::string& payload, bool retained) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (topic != topics_.Cmd || !bAllowStop_) return;
        if (retained) {
            // A retained command would act again at every reconnection.
            if (bSaidRetained_) return;
            bSaidRetained_ = true;
            inbox_.Notes.push_back("MQTT: ignored a retained message on " + topics_.Cmd);
        } else if (payload == "heater_off") {
            inbox_.Commands.push_back(RemoteCommand::HeaterOff);
        } else if (payload == "drawoff_off") {
            inbox_.Commands.push_back(RemoteCommand::DrawOffOff);
        } else {
            if (bSaidUnknown_) return;
            bSaidUnknown_ = true;
            inbox_.Notes.push_back("MQTT: ignored '" + Printable(payload) + "' on " + topics_.Cmd +
                                   " (only heater_off and drawoff_off are accepted)");
        }
    }
    if (Wake) Wake();
}

void MqttMonitor::OnConnectionState(bool connected, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bConnected_ = connected;
        connectionText_ = text;
        inbox_.States.emplace_back(connected, text);
    }
    if (Wake) Wake();
}

bool MqttMonitor::Connected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bConnected_;
}

std::string MqttMonitor::ConnectionText() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connectionText_;
}

std::vector<std::string> ApplyRemoteCommands(LoopControl& ctl,
                                             const std::vector<RemoteCommand>& commands) {
    std::vector<std::string> said;
    for (RemoteCommand cmd : commands) {
        const Loop loop = cmd == RemoteCommand::HeaterOff ? Loop::Heater : Loop::DrawOff;
        const std::string word = cmd == RemoteCommand::HeaterOff ? "heater_off" : "drawoff_off";
        // The box as it stands in the window; a command never checks it, it only clears it.
        if (!ctl.LoopBoxChecked(loop)) {
            said.push_back("MQTT: " + word + ": the loop is already off");
            continue;
        }
        ctl.SetLoop(loop, false);
        said.push_back("MQTT: " + word + ": " + LoopName(loop) + " switched off");
    }
    return said;
}
