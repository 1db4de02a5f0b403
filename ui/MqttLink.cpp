#include "ui/MqttLink.h"

#include <QMetaObject>
#include <QPointer>
#include <iostream>

#include "controller/Controller.h"
#include "remote/MqttSession.h"
#include "ui/CoreTexts.h"
#include "ui/Language.h"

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

std::map<std::string, std::string> MqttLink::EntityNames() {
    // The names Home Assistant shows, as the window names the same readings.
    static const struct {
        const char* key;
        const char* name;
    } kNames[] = {
        {"TBak", QT_TR_NOOP("Тбака")},
        {"PBak", QT_TR_NOOP("Дбака")},
        {"TDef", QT_TR_NOOP("Тдеф")},
        {"TCol", QT_TR_NOOP("Ткол")},
        {"PowBak", QT_TR_NOOP("Мощность бака")},
        {"PowBakRead", QT_TR_NOOP("Мощность нагревателя (блок)")},
        {"PowCol", QT_TR_NOOP("Клапан отбора")},
        {"status", QT_TR_NOOP("Статус")},
        {"lampTBak", QT_TR_NOOP("Авария Тбака")},
        {"lampTDef", QT_TR_NOOP("Авария Тдеф")},
        {"lampTCol", QT_TR_NOOP("Авария Ткол")},
        {"programStage", QT_TR_NOOP("Стадия программы")},
        {"headsMl", QT_TR_NOOP("Головы")},
        {"bodyMl", QT_TR_NOOP("Тело")},
        {"tailsMl", QT_TR_NOOP("Хвосты")},
    };
    std::map<std::string, std::string> names;
    // Russian: the core's own names.
    if (CurrentLanguage() == UiLanguage::Russian) return names;
    for (const auto& n : kNames) names[n.key] = tr(n.name).toStdString();
    return names;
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
    config.EntityNames = EntityNames();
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
        statusLine_(tr("MQTT: подключено, %1 (kr52/%2)")
                        .arg(where, QString::fromStdString(session_->Config().Name)));
    else if (text == "connecting")
        statusLine_(tr("MQTT: подключение к %1").arg(where));
    else
        statusLine_(tr("MQTT: нет связи (%1)").arg(CoreText(text)));
}
