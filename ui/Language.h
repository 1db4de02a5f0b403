#pragma once
// The language of the window: Russian, the program's own texts, or English, their translation.
// Files, the profile, MQTT topics and terminal lines stay the same in both.
#include <QString>
#include <optional>

class QCoreApplication;
class ProfileStore;

enum class UiLanguage { Russian, English };

// "ru" or "en" (as given to --lang and as stored in the profile); nothing for anything else.
std::optional<UiLanguage> ParseLanguage(const QString& code);
QString LanguageCode(UiLanguage language);

// The system's language as the user set it: the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG
// that is set; English when it names English ("en", "en_GB.UTF-8", "en_US:ru"), Russian for any
// other, also for "C" and "POSIX" and when none is set.
UiLanguage LanguageFromEnvironment();

// The language chosen in the window for the next start, if one was.
std::optional<UiLanguage> StoredLanguage(ProfileStore& profile);
bool StoreLanguage(ProfileStore& profile, UiLanguage language);

// The language of this run: `override` (--lang), else the stored choice, else the system's.
UiLanguage StartLanguage(ProfileStore* profile, std::optional<UiLanguage> override);

// Installs the program's translation and Qt's own for `language`; Russian installs Qt's Russian
// texts and none of the program's (its sources are Russian). False when the program's English
// translation could not be loaded.
bool InstallLanguage(QCoreApplication& app, UiLanguage language);
// The language installed last (Russian before any).
UiLanguage CurrentLanguage();
