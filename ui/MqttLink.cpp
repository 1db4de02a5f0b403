#include "ui/MqttLink.h"

#include <QMetaObject>
#include <QPointer>
#include <iostream>

#include "controller/Controller.h"
#include "remote/MqttSession.h"

MqttLink::MqttLink(Controller& ctl, std::function<void(const QString&)> statusLine,
                   std::function<void(const QString&)> notice, QObject* parent)
    : QObject(parent), ctl_(ctl), statusLine_(std::move(statusLine)), notice_(std::move(notice)) {}

MqttLink::~MqttLink() { Stop(); }

void MqttLink::Stop() {
    // The network threads end here, so no queued call is posted afterwards.
    if (session_) session_->Stop();
    session_.reset();
    if (statusLine_) statusLine_(QString());
}

bool MqttLink::Restart(const MqttSettings& settings) {
    Stop();
    settings_ = settings;
    if (settings.Url.empty()) return true;
    MqttRunConfig config;
    std::string error;
    auto fail = [&] {
        const QString text = QStringLiteral("MQTT: ") + QString::fromStdString(error);
        if (statusLine_) statusLine_(text);
        if (notice_) notice_(text);
        session_.reset();
        return false;
    };
    if (!PrepareMqtt(settings, config, error)) return fail();
    config.Units = ctl_.Units;
    session_ = std::make_unique<MqttSession>(config);
    // Called on a network thread: only a queued call crosses over; the window's thread polls.
    QPointer<MqttLink> self(this);
    auto wake = [self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self) self->Poll();
            },
            Qt::QueuedConnection);
    };
    if (!session_->Start(ctl_, error, wake)) return fail();
    if (alarms_) session_->AttachAlarms(*alarms_);
    ShowState();
    return true;
}

void MqttLink::AttachAlarms(AlarmLifecycle* alarms) {
    alarms_ = alarms;
    if (session_ && alarms_) session_->AttachAlarms(*alarms_);
}

void MqttLink::Poll() {
    if (!session_) return;
    for (const std::string& line : session_->Poll()) std::cerr << "kr52: " << line << '\n';
    std::cerr << std::flush;
    ShowState();
}

void MqttLink::ShowState() {
    if (!session_ || !statusLine_) return;
    const QString where = QString::fromStdString(MqttWhere(session_->Config().Endpoint));
    const std::string text = session_->ConnectionText();
    if (session_->Connected())
        statusLine_(QStringLiteral("MQTT: подключено, %1 (kr52/%2)")
                        .arg(where, QString::fromStdString(session_->Config().Name)));
    else if (text == "connecting")
        statusLine_(QStringLiteral("MQTT: подключение к %1").arg(where));
    else
        statusLine_(QStringLiteral("MQTT: нет связи (%1)").arg(QString::fromStdString(text)));
}
