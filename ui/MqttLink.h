#pragma once
// The window's remote monitoring: one MQTT session of the run at a time, its inbox emptied on the
// window's thread (a queued call from the network thread, and after every tick), its state in the
// status tooltip's "MQTT: " line.
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "remote/MqttSettings.h"

class ColumnRun;
class MqttSession;

class MqttLink : public QObject {
    Q_OBJECT
public:
    // `statusLine` shows the "MQTT: " line (empty: none); `notice` says an error to the user.
    MqttLink(ColumnRun& run, std::function<void(const QString&)> statusLine,
             std::function<void(const QString&)> notice, QObject* parent = nullptr);
    // Ends the session ("offline") before anything it talks to goes.
    ~MqttLink() override;

    // Ends the running session, if any, and starts one with `settings`; an empty URL means
    // none. False when the settings cannot be used (said through `notice` and the line).
    bool Restart(const MqttSettings& settings);
    void Stop();
    // On the window's thread between ticks: commands acted on, state shown, notes on stderr.
    void Poll();
    bool Running() const;
    MqttSession* Session();
    const MqttSettings& Settings() const { return settings_; }
    // Home Assistant's entity names in the window's language (none in Russian: the core's own).
    static std::map<std::string, std::string> EntityNames();

private:
    void ShowState();

    ColumnRun& run_;
    std::function<void(const QString&)> statusLine_, notice_;
    MqttSettings settings_;
};
