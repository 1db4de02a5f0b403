#include "remote/MqttMonitor.h"

#include "controller/Controller.h"

MqttMonitor::MqttMonitor(Publisher& publisher, const std::string& name, bool allowStop)
    : publisher_(publisher), topics_(name), bAllowStop_(allowStop) {}

void MqttMonitor::PublishStatus(const std::string& status, std::chrono::system_clock::time_point) {
    if (status.rfind("NumCycles=", 0) == 0) return;  // the count would be a message a tick
    publisher_.Publish({topics_.Status, status, 1, true});
}

void MqttMonitor::OnTickRecord(const TickRecord& r) {
    if (r.kind == TickRecord::Kind::Tick)
        publisher_.Publish({topics_.State, StateJson(r, bProgram_ ? &program_ : nullptr), 0, true});
    if (r.bStatusChanged) PublishStatus(r.Status, r.Time);
    if (r.kind == TickRecord::Kind::Tick && bLampAlarms_) {
        Alarm(r, r.LampTBak, lastLamp_[0], "TBak", "Тбака", r.TBak, r.dBakTMax);
        Alarm(r, r.LampTDef, lastLamp_[1], "TDef", "Тдеф", r.TDef, r.dSlivTDefMax);
        Alarm(r, r.LampTCol, lastLamp_[2], "TCol", "Ткол", r.TCol, r.dSlivTColMax);
    }
}

void MqttMonitor::Alarm(const TickRecord& r, int lamp, int& last, const char* kind,
                        const char* text, double value, double limit) {
    if (lamp != 0 && lamp != 1) return;  // unknown: neither raises nor clears
    const bool onset = lamp == 1 && last != 1;
    const bool gone = lamp == 0 && last == 1;
    last = lamp;
    if (!onset && !gone) return;
    RemoteAlarmEvent e;
    e.Time = r.Time;
    e.bAlarm = onset;
    e.Kind = kind;
    e.Text = text;
    e.dValue = value;
    e.dLimit = limit;
    OnAlarmEvent(e);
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

std::vector<std::string> ApplyRemoteCommands(Controller& ctl,
                                             const std::vector<RemoteCommand>& commands) {
    std::vector<std::string> said;
    for (RemoteCommand cmd : commands) {
        const bool heater = cmd == RemoteCommand::HeaterOff;
        const int id = heater ? IDC_BAK_ENABLE : IDC_SLIV_ENABLE;
        const char* word = heater ? "heater_off" : "drawoff_off";
        // The box as it stands in the window; a command never checks it, it only clears it.
        if (ctl.view) ctl.view->FormFromControls(ctl.Form);
        if (!ctl.Form.GetCheck(id)) {
            said.push_back(std::string("MQTT: ") + word + ": the loop is already off");
            continue;
        }
        ctl.Form.Check[id] = 0;
        if (ctl.view) ctl.view->ControlChanged(ctl.Form, id);
        if (heater)
            ctl.OnBakEnable();
        else
            ctl.OnSlivEnable();
        said.push_back(std::string("MQTT: ") + word + ": " +
                       (heater ? "heater switched off" : "draw-off switched off"));
    }
    return said;
}
