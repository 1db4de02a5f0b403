/*
 * Loads Qt's qtbase catalogue for a locale and installs it in the application.
 */
#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool LoadQtTranslations(QCoreApplication& app, const QLocale& locale) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Deleting the translator also takes it off the application's list of children.
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
