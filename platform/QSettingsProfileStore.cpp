#include "platform/QSettingsProfileStore.h"

#include <QSettings>

namespace {
QString Key(const std::string& section, const std::string& key) {
    return QString::fromStdString(section) + QLatin1Char('/') + QString::fromStdString(key);
}
}  // namespace

// The native format: an INI file named KR52.conf on Linux, the registry on Windows.
QSettingsProfileStore::QSettingsProfileStore()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QStringLiteral("KR7052"), QStringLiteral("KR52"))) {}

QSettingsProfileStore::QSettingsProfileStore(const QString& iniFile)
    : settings_(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)) {}

QSettingsProfileStore::~QSettingsProfileStore() = default;

std::string QSettingsProfileStore::GetProfileString(const std::string& section,
                                                    const std::string& key,
                                                    const std::string& def) {
    const QVariant v = settings_->value(Key(section, key));
    if (!v.isValid()) return def;
    // A value that QSettings' INI reader split at commas comes back as a list.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(", ").toStdString();
    return v.toString().toStdString();
}

bool QSettingsProfileStore::WriteProfileString(const std::string& section, const std::string& key,
                                               const std::string& value) {
    const QString text = QString::fromStdString(value);
    settings_->setValue(Key(section, key), text);
    settings_->sync();
    return settings_->status() == QSettings::NoError && settings_->isWritable() &&
           settings_->value(Key(section, key)).toString() == text;
}

bool QSettingsProfileStore::HasKey(const std::string& section, const std::string& key) {
    return settings_->contains(Key(section, key));
}

bool QSettingsProfileStore::RemoveKey(const std::string& section, const std::string& key) {
    if (!settings_->contains(Key(section, key))) return true;
    settings_->remove(Key(section, key));
    settings_->sync();
    return settings_->status() == QSettings::NoError && !settings_->contains(Key(section, key));
}

QString QSettingsProfileStore::FileName() const { return settings_->fileName(); }
