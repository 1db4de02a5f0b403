#pragma once
// ProfileStore on QSettings: the user's profile (organization "KR7052", application "KR52"; on
// Linux the INI file $XDG_CONFIG_HOME/KR7052/KR52.conf) or a given INI file. Texts are UTF-8.
#include <QString>
#include <memory>

#include "settings/ProfileStore.h"

class QSettings;

class QSettingsProfileStore : public ProfileStore {
public:
    // The user's profile.
    QSettingsProfileStore();
    // An INI file; one that does not exist is an empty profile, created by the first write.
    explicit QSettingsProfileStore(const QString& iniFile);
    ~QSettingsProfileStore() override;

    std::string GetProfileString(const std::string& section, const std::string& key,
                                 const std::string& def) override;
    // Synced at once; false when the file could not be written.
    bool WriteProfileString(const std::string& section, const std::string& key,
                            const std::string& value) override;
    bool HasKey(const std::string& section, const std::string& key) override;
    // Synced at once; false when the file could not be written.
    bool RemoveKey(const std::string& section, const std::string& key) override;

    QString FileName() const;

private:
    std::unique_ptr<QSettings> settings_;
};
