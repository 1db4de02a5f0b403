/*
 * Settles which language a run uses and swaps the application's translators to match.
 * StartLanguage resolves the choice from the override, the profile or the environment, and
 * InstallLanguage then puts it into effect and records it in g_current for CurrentLanguage.
 * StoreLanguage writes only the profile, so a stored choice leaves the running translators alone.
 */
#include "ui/Language.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>

#include "settings/ProfileStore.h"
#include "ui/QtTranslations.h"

// Stays outside any namespace because Q_INIT_RESOURCE cannot be used inside one.
static void InitKr52Translations() { Q_INIT_RESOURCE(kr52_i18n); }

namespace {

constexpr const char* kSection = "Interface";
constexpr const char* kKey = "sLanguage";

UiLanguage g_current = UiLanguage::Russian;

}  // namespace

std::optional<UiLanguage> ParseLanguage(const QString& code) {
    if (code == QLatin1String("ru")) return UiLanguage::Russian;
    if (code == QLatin1String("en")) return UiLanguage::English;
    return std::nullopt;
}

QString LanguageCode(UiLanguage language) {
    return language == UiLanguage::English ? QStringLiteral("en") : QStringLiteral("ru");
}

UiLanguage LanguageFromEnvironment() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        // LANGUAGE is a list by preference; its first entry decides.
        const QString first = QString::fromLocal8Bit(value).section(QLatin1Char(':'), 0, 0);
        // The first non-empty variable settles it, even if a later entry or variable names
        // English: "de:en" gives "de", hence Russian.
        return first.startsWith(QLatin1String("en")) ? UiLanguage::English : UiLanguage::Russian;
    }
    return UiLanguage::Russian;
}

std::optional<UiLanguage> StoredLanguage(ProfileStore& profile) {
    return ParseLanguage(QString::fromStdString(profile.GetProfileString(kSection, kKey, "")));
}

bool StoreLanguage(ProfileStore& profile, UiLanguage language) {
    return profile.WriteProfileString(kSection, kKey, LanguageCode(language).toStdString());
}

UiLanguage StartLanguage(ProfileStore* profile, std::optional<UiLanguage> override) {
    if (override) return *override;
    if (profile)
        if (const auto stored = StoredLanguage(*profile)) return *stored;
    return LanguageFromEnvironment();
}

bool InstallLanguage(QCoreApplication& app, UiLanguage language) {
    // The translators of an earlier choice go first, so that one language replaces the other.
    for (QTranslator* t : app.findChildren<QTranslator*>(QString(), Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
    g_current = language;
    if (language == UiLanguage::Russian) {
        LoadQtTranslations(app, QLocale(QLocale::Russian, QLocale::Russia));
        return true;
    }
    // Qt's own texts are English already.
    InitKr52Translations();
    // Parented to app so that the next InstallLanguage call finds and removes it.
    auto* own = new QTranslator(&app);
    if (!own->load(QStringLiteral(":/kr52/i18n/kr52_en.qm"))) {
        delete own;
        return false;
    }
    return QCoreApplication::installTranslator(own);
}

UiLanguage CurrentLanguage() { return g_current; }
