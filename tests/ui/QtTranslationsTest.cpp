// Qt's own dialogs speak the user's language; the program's texts stay as they are.
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

#include "ui/QtTranslations.h"

class QtTranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void StandardButtonsInTheUsersLanguage_data();
    void StandardButtonsInTheUsersLanguage();
};

void QtTranslationsTest::StandardButtonsInTheUsersLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("save");
    QTest::newRow("ru_RU") << "ru_RU" << true << "Отмена"
                           << "Сохранить";
    QTest::newRow("de_DE") << "de_DE" << true << "Abbrechen"
                           << "Speichern";
    QTest::newRow("C") << "C" << false << "Cancel"
                       << "Save";
}

void QtTranslationsTest::StandardButtonsInTheUsersLanguage() {
    QFETCH(QString, locale);
    QFETCH(bool, loaded);
    QFETCH(QString, cancel);
    QFETCH(QString, save);
    QCOMPARE(LoadQtTranslations(*QCoreApplication::instance(), QLocale(locale)), loaded);
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
    QCOMPARE(box.button(QDialogButtonBox::Cancel)->text().remove('&'), cancel);
    QCOMPARE(box.button(QDialogButtonBox::Save)->text().remove('&'), save);
    // The next row starts from Qt's own texts again.
    for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

QTEST_MAIN(QtTranslationsTest)
#include "QtTranslationsTest.moc"
