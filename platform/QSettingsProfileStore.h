#pragma once
// ProfileStore on an INI file read and written by QSettings: the user's profile (organization
// "KR7052", application "KR52"; on Linux $XDG_CONFIG_HOME/KR7052/KR52.conf) or a given INI file.
// Texts are UTF-8.
//
// Every change is whole and exclusive: a transaction holds the lock file beside the profile
// (FILE.lock, the lock QSettings itself takes, so older versions of the program honour it too),
// reads the file as it is then, and its commit writes the whole profile to a new file beside it,
// synced, and renames it over the old one. A reader never sees a half-written profile; a second
// writer waits for the first (iLockWaitMs at most) or fails naming the program in the way.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "settings/ProfileStore.h"

class QLockFile;

class QSettingsProfileStore : public ProfileStore {
public:
    // The user's profile.
    QSettingsProfileStore();
    // An INI file; one that does not exist is an empty profile, created by the first write.
    explicit QSettingsProfileStore(const QString& iniFile);
    ~QSettingsProfileStore() override;

    std::string GetProfileString(const std::string& section, const std::string& key,
                                 const std::string& def) override;
    // Outside a transaction written at once; false when the file could not be written.
    bool WriteProfileString(const std::string& section, const std::string& key,
                            const std::string& value) override;
    bool HasKey(const std::string& section, const std::string& key) override;
    // Outside a transaction written at once; false when the file could not be written.
    bool RemoveKey(const std::string& section, const std::string& key) override;

    QString FileName() const;

    // How long a transaction waits for the lock of another program.
    int iLockWaitMs = 5000;

protected:
    bool LockAndLoad(std::string& error) override;
    bool Store(std::string& error) override;
    void Unlock() override;

private:
    bool TakeLock(std::string& error, bool& noLockHere);
    bool Load(std::string& error);

    QString file_;
    std::unique_ptr<QLockFile> lock_;
    bool bExisted_ = false;         // the file was there when the view was read
    bool bDirty_ = false;           // a write changed the view
    QMap<QString, QVariant> view_;  // "Section/key" -> value, as QSettings reads it
    // Lines of the file read that QSettings does not take (a section without its "]", a line
    // without "="), and its comments, which QSettings drops: kept at the end of the new file, the
    // former as comments, so that a write loses nothing.
    QStringList unreadable_;
    QStringList comments_;
};
