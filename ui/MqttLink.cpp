#include "ui/MqttLink.h"

#include <QMetaObject>
#include <QPointer>
#include <iostream>

#include "remote/MqttSession.h"
#include "run/ColumnRun.h"
#include "ui/CoreTexts.h"
#include "ui/Language.h"

MqttLink::MqttLink(ColumnRun& run, std::function<void(const QString&)> statusLine,
                   std::function<void(const QString&)> notice, QObject* parent)
    : QObject(parent), run_(run), statusLine_(std::move(statusLine)), notice_(std::move(notice)) {}

MqttLink::~MqttLink() { Stop(); }

bool MqttLink::Running() const { return run_.Mqtt() != nullptr; }

MqttSession* MqttLink::Session() { return run_.Mqtt(); }

void MqttLink::Stop() {
    // The network threads end here, so no queued call is posted afterwards.
    run_.StopMqtt();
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
        return false;
    };
    if (!PrepareMqtt(settings, config, error)) return fail();
    config.Units = run_.Ctl().Units;
    config.EntityNames = EntityNames();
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
    if (!run_.StartMqtt(config, error, wake)) return fail();
    ShowState();
    return true;
}

void MqttLink::Poll() {
    if (!run_.Mqtt()) return;
    for (const std::string& line : run_.PollRemote()) std::cerr << "kr52: " << line << '\n';
    std::cerr << std::flush;
    ShowState();
}

void MqttLink::ShowState() {
    MqttSession* session = run_.Mqtt();
    if (!session || !statusLine_) return;
    const QString where = QString::fromStdString(MqttWhere(session->Config().Endpoint));
    const std::string text = session->ConnectionText();
    if (session->Connected())
        statusLine_(tr("MQTT: подключено, %1 (kr52/%2)")
                        .arg(where, QString::fromStdString(session->Config().Name)));
    else if (text == "connecting")
        statusLine_(tr("MQTT: подключение к %1").arg(where));
    else
        statusLine_(tr("MQTT: нет связи (%1)").arg(CoreText(text)));
}
