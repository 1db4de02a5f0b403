// The mode manager on an in-memory profile.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "DialogTestSupport.h"
#include "controller/Controller.h"
#include "settings/ModeParams.h"
#include "settings/ProfileStore.h"
#include "ui/ModesMan.h"
#include "ui/TransientNote.h"

namespace {
QStringList Entries(ModesMan& m) {
    QStringList out;
    auto* list = Field<QListWidget>(&m, "Список режимов");
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}
QListWidget* List(QWidget* m) { return Field<QListWidget>(m, "Список режимов"); }
QLineEdit* Name(QWidget* m) { return Field<QLineEdit>(m, "Название режима"); }
void Press(QWidget* m, const char* caption) {
    for (QPushButton* b : m->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(caption)) return b->click();
    qFatal("no button %s", caption);
}
const char* const kWrite = "Записать текущий режим в выбранный";
const char* const kLoad = "Загрузить из выбранного режима в текущий";

std::string Get(MemoryProfileStore& p, const std::string& section, const std::string& key) {
    auto it = p.values.find({section, key});
    return it == p.values.end() ? std::string("<absent>") : it->second;
}
int KeysIn(MemoryProfileStore& p, const std::string& section) {
    int n = 0;
    for (const auto& [k, v] : p.values) n += k.first == section;
    return n;
}
}  // namespace

class ModesManTest : public QObject {
    Q_OBJECT
private slots:
    void FirstOpeningNamesEverySlot();
    void WritesTheSelectedSlot();
    void RefusesThePlaceholderAndTheEmptyName_data();
    void RefusesThePlaceholderAndTheEmptyName();
    void SelectionChangeDiscardsATypedName();
    void LoadThenCancelKeepsTheLoadedValues();
    void LoadOfModeZeroClearsTheLoopsBox();
    void ReportsAFailedWriteAndAMissingKey();
    void WriteSaysWhatWasStored();
    void EnterPressesTheFocusedButton_data();
    void EnterPressesTheFocusedButton();
};

void ModesManTest::FirstOpeningNamesEverySlot() {
    MemoryProfileStore profile;
    profile.values[{"Mode5", "ModeName"}] = "Спирт:95";
    ModeParams params;
    ModesMan m(params, profile);
    QCOMPARE(m.windowTitle(), QString("Управление режимами"));
    QCOMPARE(Entries(m), (QStringList{"Mode0:--", "Mode1:--", "Mode2:--", "Mode3:--", "Mode4:--",
                                      "Mode5:Спирт:95", "Mode6:--", "Mode7:--"}));
    for (int slot = 0; slot < 8; ++slot)
        QCOMPARE(Get(profile, ModeSectionName(slot), "ModeName"), slot == 5 ? "Спирт:95" : "--");
    QCOMPARE(List(&m)->currentRow(), 0);
    QCOMPARE(Name(&m)->text(), QString("--"));
    // Template order is the keyboard's order.
    QCOMPARE(TabOrder(&m, m.findChild<QPushButton*>("okButton")),
             (QStringList{"OK", "Список режимов", kWrite, kLoad, "Название режима", "Cancel"}));
}

void ModesManTest::WritesTheSelectedSlot() {
    MemoryProfileStore profile;
    ModeParams params;
    params.dSlivParam = 78.6;
    params.BakMode = 3;
    params.TClapan_Pid.dLowLim = -200.0;
    ModesMan m(params, profile);
    List(&m)->setCurrentRow(3);
    Name(&m)->setText("Ректификация");
    MessageRecorder messages;
    Press(&m, kWrite);
    QVERIFY(messages.texts.isEmpty());
    QCOMPARE(Get(profile, "Mode3", "ModeName"), "Ректификация");
    QCOMPARE(KeysIn(profile, "Mode3"), 34);
    QCOMPARE(Get(profile, "Mode3", "dSlivParam"), "   78.60");
    QCOMPARE(Get(profile, "Mode3", "BakMode"), "3");
    QCOMPARE(Get(profile, "Mode3", "TClapan_Pid_dLowLim"), " -200.00");
    QCOMPARE(Entries(m)[3], QString("Mode3:Ректификация"));
    QCOMPARE(List(&m)->currentRow(), 3);
    QCOMPARE(Name(&m)->text(), QString("Ректификация"));
    QCOMPARE(KeysIn(profile, "Mode2"), 1);
}

void ModesManTest::RefusesThePlaceholderAndTheEmptyName_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("name");
    QTest::newRow("write --") << kWrite << "--";
    QTest::newRow("write empty") << kWrite << "";
    QTest::newRow("load --") << kLoad << "--";
    QTest::newRow("load empty") << kLoad << "";
}

void ModesManTest::RefusesThePlaceholderAndTheEmptyName() {
    QFETCH(QString, button);
    QFETCH(QString, name);
    MemoryProfileStore profile;
    ModeParams params;
    params.dSlivParam = 3.0;
    ModesMan m(params, profile);
    const auto before = profile.values;
    Name(&m)->setText(name);
    MessageRecorder messages;
    Press(&m, button.toUtf8().constData());
    QCOMPARE(messages.texts, QStringList{"Недопустимое имя"});
    QVERIFY(profile.values == before);
    QCOMPARE(params.dSlivParam, 3.0);
    QCOMPARE(Name(&m)->text(), name);  // the list is not rebuilt, the field stays
}

void ModesManTest::SelectionChangeDiscardsATypedName() {
    MemoryProfileStore profile;
    profile.values[{"Mode2", "ModeName"}] = "Дистилляция";
    ModeParams params;
    ModesMan m(params, profile);
    Name(&m)->setText("Новое имя");
    List(&m)->setCurrentRow(2);
    QCOMPARE(Name(&m)->text(), QString("Дистилляция"));
    Name(&m)->setText("Другое");
    List(&m)->setCurrentRow(0);
    QCOMPARE(Name(&m)->text(), QString("--"));
    QCOMPARE(Get(profile, "Mode2", "ModeName"), "Дистилляция");
}

// Through the main window's handler: the load takes effect at once and stays after Cancel, and
// the main window shows it when the mode manager closes.
void ModesManTest::LoadThenCancelKeepsTheLoadedValues() {
    MemoryProfileStore profile;
    QuietView view;
    Controller c(profile, nullptr, &view);
    c.dSlivParam = 12.5;
    c.BakMode = 2;
    c.dBakTMax = 97.25;
    c.PBak_Pid.K_Prop = 33.0;
    {
        ModesMan m(c, profile);
        List(&m)->setCurrentRow(4);
        Name(&m)->setText("Куб");
        Press(&m, kWrite);
    }
    c.dSlivParam = 1.0;
    c.BakMode = 0;
    c.dBakTMax = 50.0;
    c.PBak_Pid.K_Prop = 1.0;
    c.UpdateData(false);
    MessageRecorder messages;
    WithModal([&] { ModesMan::OnModesMan(c, nullptr); },
              [&](QWidget* m) {
                  List(m)->setCurrentRow(4);
                  Name(m)->setText("другое имя");  // only has to pass the check
                  Press(m, kLoad);
                  QCOMPARE(Name(m)->text(), QString("Куб"));
                  m->findChild<QPushButton*>("cancelButton")->click();
              });
    QVERIFY(messages.texts.isEmpty());
    QCOMPARE(c.dSlivParam, 12.5);
    QCOMPARE(c.BakMode, 2);
    QCOMPARE(c.PBak_Pid.K_Prop, 33.0);
    QCOMPARE(c.Form.GetSel(IDC_BAK_MODE), 2);
    QCOMPARE(c.Form.GetText(IDC_BAK_TMAX), std::string(" 97.25"));
    QCOMPARE(Get(profile, "Mode4", "ModeName"), "Куб");
}

// A load whose heater mode is 0 while the heater is on clears its box at once (the controller
// switches the loop off; its tests follow the channel).
void ModesManTest::LoadOfModeZeroClearsTheLoopsBox() {
    MemoryProfileStore profile;
    QuietView view;
    Controller c(profile, nullptr, &view);
    ModeParams p;
    p.BakMode = 0;
    std::string name;
    profile.values[{"Mode3", "ModeName"}] = "Без нагрева";
    QVERIFY(WriteModeData(profile, 3, p, name));
    c.BakMode = 1;
    c.bBakEnable = 1;
    c.UpdateData(false);
    WithModal([&] { ModesMan::OnModesMan(c, nullptr); },
              [&](QWidget* m) {
                  List(m)->setCurrentRow(3);
                  Press(m, kLoad);
                  QCOMPARE(c.bBakEnable, 0);
                  QCOMPARE(c.Form.GetCheck(IDC_BAK_ENABLE), 0);
                  m->findChild<QPushButton*>("okButton")->click();
              });
    QCOMPARE(c.BakMode, 0);
    QCOMPARE(c.bBakEnable, 0);
}

void ModesManTest::ReportsAFailedWriteAndAMissingKey() {
    MemoryProfileStore profile;
    profile.values[{"Mode1", "ModeName"}] = "Пусто";  // named, no values
    ModeParams params;
    params.dBakTMax = 91.0;
    ModesMan m(params, profile);
    List(&m)->setCurrentRow(1);
    MessageRecorder messages;
    Press(&m, kLoad);
    QCOMPARE(messages.texts, QStringList{"Error read"});
    QCOMPARE(params.dBakTMax, 91.0);
    profile.bFailWrites = true;
    Press(&m, kWrite);
    QCOMPARE(messages.texts, (QStringList{"Error read", "Error write"}));
    QCOMPARE(List(&m)->currentRow(), 1);
    QCOMPARE(Entries(m)[1], QString("Mode1:Пусто"));
}

// A written preset is confirmed in the dialog, never by a modal box; a refused one says so.
void ModesManTest::WriteSaysWhatWasStored() {
    MemoryProfileStore profile;
    ModeParams params;
    ModesMan m(params, profile);
    TransientNote* note = m.Note();
    List(&m)->setCurrentRow(3);
    Name(&m)->setText("Ректификация");
    MessageRecorder messages;
    Press(&m, kWrite);
    QVERIFY(messages.texts.isEmpty());
    QCOMPARE(note->text(), QString("Записан режим Mode3:Ректификация"));
    QVERIFY(!note->Failed());

    profile.bFailWrites = true;
    Press(&m, kWrite);
    QCOMPARE(messages.texts, QStringList{"Error write"});
    QCOMPARE(note->text(), QString("Ошибка записи режима Mode3"));
    QVERIFY(note->Failed());
}

void ModesManTest::EnterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("stillOpen");  // the dialog
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("written");    // "ModeName" of slot 2 afterwards
    QTest::addColumn<double>("dSlivParam");  // in the current set afterwards
    QTest::newRow("write") << kWrite << true << 0 << "Новый" << 5.0;
    QTest::newRow("load") << kLoad << true << 0 << "Старый" << 42.0;
    QTest::newRow("OK") << "OK" << false << int(QDialog::Accepted) << "Старый" << 5.0;
    QTest::newRow("Cancel") << "Cancel" << false << int(QDialog::Rejected) << "Старый" << 5.0;
}

// Enter on a focused button presses that button, not OK.
void ModesManTest::EnterPressesTheFocusedButton() {
    QFETCH(QString, button);
    QFETCH(bool, stillOpen);
    QFETCH(int, result);
    QFETCH(QString, written);
    QFETCH(double, dSlivParam);
    MemoryProfileStore profile;
    ModeParams stored;
    stored.dSlivParam = 42.0;
    std::string storedName = "Старый";
    QVERIFY(WriteModeData(profile, 2, stored, storedName));
    profile.values[{"Mode2", "ModeName"}] = "Старый";
    ModeParams params;
    params.dSlivParam = 5.0;
    ModesMan m(params, profile);
    m.show();
    QVERIFY(QTest::qWaitForWindowActive(&m));
    List(&m)->setCurrentRow(2);
    Name(&m)->setText(button == kLoad ? "Старый" : "Новый");
    QPushButton* b = nullptr;
    for (QPushButton* c : m.findChildren<QPushButton*>())
        if (c->text() == button) b = c;
    QVERIFY(b);
    b->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), b);
    MessageRecorder messages;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY2(messages.texts.isEmpty(), qPrintable(messages.texts.join('|')));
    QCOMPARE(m.isVisible(), stillOpen);
    if (!stillOpen) QCOMPARE(m.result(), result);
    QCOMPARE(QString::fromStdString(Get(profile, "Mode2", "ModeName")), written);
    QCOMPARE(params.dSlivParam, dSlivParam);
}

QTEST_MAIN(ModesManTest)
#include "ModesManTest.moc"
