#pragma once
// Qt's own texts (the file dialog, the overwrite prompt, the standard buttons) in a language;
// InstallLanguage (ui/Language.h) calls it for the window's language.
#include <QLocale>

class QCoreApplication;

// Installs Qt's translations for `locale` from the Qt installation; false when there are none
// for that language (English, or the package of translations is missing).
bool LoadQtTranslations(QCoreApplication& app, const QLocale& locale);
