// The main window on the offscreen platform: its start state, the bindings that the handlers
// show, the keyboard, the ways it closes, and real ticks against the in-process simulated column.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <memory>
#include <tuple>

#include "controller/DataLog.h"
#include "controller/SwitchOff.h"
#include "device/FrameCodec.h"
#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "settings/CNumber.h"
#include "settings/ProfileStore.h"
#include "sim/SimCli.h"
#include "tests/support/FakeKr7052.h"
#include "tests/support/FakeSerialDriver.h"
#include "ui/AlarmJournalDlg.h"
#include "ui/AlarmPanel.h"
#include "ui/Dial_PidShow.h"
#include "ui/Lamp.h"
#include "ui/MainDlg.h"
#include "ui/MessageHook.h"
#include "ui/StopSignals.h"
#include "ui/TransientNote.h"

namespace {

// The window whose save-file dialog is answered at once with a file in a fresh folder; it notes
// how often it was asked.
class ProbeDlg : public MainDlg {
public:
    using MainDlg::MainDlg;
    bool AskSaveFile(const SaveFileRequest&, std::string& path) override {
        ++iAsked;
        path = dir.filePath(QStringLiteral("DataLog.txt")).toStdString();
        return true;
    }
    int iAsked = 0;
    QTemporaryDir dir;
};

// Notes the records the controller hands out.
struct RecordProbe : TickListener {
    void OnTickRecord(const TickRecord& r) override { records.push_back(r); }
    std::vector<TickRecord> records;
};

// The window with its device: a scripted line (absent or silent box) or the simulated column.
struct Rig {
    explicit Rig(std::unique_ptr<SerialDriver> driver = nullptr, bool probe = false) {
        if (!driver) {
            auto fake = std::make_unique<FakeSerialDriver>();
            line = fake.get();
            driver = std::move(fake);
        }
        port = std::make_unique<RS232>(profile, std::move(driver));
        port->bSaveDisabled = true;
        hrd = std::make_unique<Kr52hrd>(port.get());
        if (probe)
            dlg = std::make_unique<ProbeDlg>(profile, hrd.get());
        else
            dlg = std::make_unique<MainDlg>(profile, hrd.get());
        previousHook = SetMessageBoxHook([this](QWidget*, const QString& t) { messages << t; });
    }
    ~Rig() {
        dlg.reset();
        SetMessageBoxHook(previousHook);
    }
    template <class W = QWidget>
    W* Ctl(int id) const {
        W* w = qobject_cast<W*>(dlg->Control(id));
        if (!w) qFatal("control %d is not bound as expected", id);
        return w;
    }
    void Click(int id) const { QTest::mouseClick(Ctl<QAbstractButton>(id), Qt::LeftButton); }
    void Type(int id, const QString& text) const {
        QLineEdit* e = Ctl<QLineEdit>(id);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // A user's choice in a list (the same signal as a click in its popup).
    void Choose(int id, int index) const { Ctl<QComboBox>(id)->setCurrentIndex(index); }

    MemoryProfileStore profile;
    FakeSerialDriver* line = nullptr;
    std::unique_ptr<RS232> port;
    std::unique_ptr<Kr52hrd> hrd;
    std::unique_ptr<MainDlg> dlg;
    QStringList messages;
    MessageBoxHook previousHook;
};

std::unique_ptr<SerialDriver> SimulatedColumn() {
    QCommandLineParser parser;
    AddSimOptions(parser);
    parser.process(QStringList{"kr52", "--simulate"});
    QString error;
    auto driver = MakeSimDriver(parser, error);
    if (!driver) qFatal("simulated column: %s", qPrintable(error));
    return driver;
}

QString AccName(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

QString AccDescription(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Description) : QString();
}

QColor LampColour(Lamp* lamp) { return lamp->pixmap().toImage().pixelColor(8, 8); }

}  // namespace

class MainDlgTest : public QObject {
    Q_OBJECT
private slots:
    void StartState();
    void EveryCaptionFitsOnTheScreen();
    void FieldsAreNamedAfterTheirCaptions();
    void FieldKinds();
    void PressureModeEnablesTheHeaterControls();
    void RefusedModeChangeKeepsTheList();
    void EnterPressesSaveAssignment();
    void PowerReadWithoutDeviceKeepsTheFields();
    void InvalidFieldPromptsAndSendsNothing_data();
    void InvalidFieldPromptsAndSendsNothing();
    void HeaterModeZeroSwitchesTheRunningLoopOff();
    void BlockButtonsDoNothing();
    void CheckBoxesRunTheirHandlerOnceHoweverChanged();
    void TitleAndStatusTooltipSayWhatItRunsOn();
    void FieldsLookUnmeasuredUntilTheirBlockIsRead();
    void SaveAssignmentSaysWhatWasStored();
    void ExitAsksWhileALoopsChannelIsOn_data();
    void ExitAsksWhileALoopsChannelIsOn();
    void ExitAsksOnEveryWayOfClosing_data();
    void ExitAsksOnEveryWayOfClosing();
    void StopSignalSwitchesOffAndConfirms_data();
    void StopSignalSwitchesOffAndConfirms();
    void HeldSuspendIsCaughtNotObeyed();
    void SessionEndAsksWhereItMay_data();
    void SessionEndAsksWhereItMay();
    void ExitSwitchesOffAChannelALoopLeftBehind();
    void LiveValuesNameTheRegulatorOfTheLastStep_data();
    void LiveValuesNameTheRegulatorOfTheLastStep();
    void DialogButtonsOpenTheirDialogs_data();
    void DialogButtonsOpenTheirDialogs();
    void MonitoringLeavesOnlyTheRightControlsUsable();
    void OkClosesOnlyWhenTheTransferSucceeds();
    void TicksAgainstTheSimulatedColumnFillTheWindow();
    void SaveFileDialogAsksAsTheLogWants();
    void DataLogFailureIsANonModalNotice();
    void AlarmLineLatchesAcknowledgesAndJournals();
    void BeepCheckBoxSilencesTheBoxAndIsStored();
    void ContextMenuOpensTheAlarmJournal();
    void TypingWhileMonitoringWaitsForTheEditsEnd_data();
    void TypingWhileMonitoringWaitsForTheEditsEnd();
    void EditEndsOnlyInItsWindowAndEscUndoesIt();
    void SetpointChangeIsShownAndAppliedWithoutABump();
    void MfcFiltersBecomeNameFilters_data();
    void MfcFiltersBecomeNameFilters();
};

void MainDlgTest::StartState() {
    Rig rig;
    MainDlg& dlg = *rig.dlg;
    QCOMPARE(dlg.windowTitle(), QString("KR52"));
    QVERIFY(dlg.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!dlg.windowIcon().isNull());

    QCOMPARE(rig.Ctl<QLabel>(IDC_SLIV_CAPTION)->text(), QString("Не используется"));
    QCOMPARE(rig.Ctl<QLabel>(IDC_BAK_CAPTION)->text(), QString("Не используется"));
    for (int id : {IDC_SLIV_PARAM, IDC_BAK_PARAM, IDC_SLIV_ENABLE, IDC_BAK_ENABLE})
        QVERIFY2(!rig.Ctl(id)->isEnabled(), qPrintable(QString::number(id)));
    for (int id : {IDC_LAMP_TBAK, IDC_LAMP_TDEF, IDC_LAMP_TCOL}) {
        Lamp* lamp = rig.Ctl<Lamp>(id);
        QCOMPARE(lamp->State(), -1);
        QCOMPARE(LampColour(lamp), QColor(255, 255, 0));
        QCOMPARE(lamp->pixmap().toImage().pixelColor(0, 0), QColor(Qt::black));
        QCOMPARE(lamp->size(), QSize(17, 17));
    }
    // The defaults before any reading, and the status.
    QCOMPARE(rig.Ctl<QLineEdit>(IDC_ADC0)->text(), QString("1"));
    QCOMPARE(rig.Ctl<QLineEdit>(IDC_TEMP1)->text(), QString("  0.69"));
    QCOMPARE(rig.Ctl<QLineEdit>(IDC_POWER3)->text(), QString("30"));
    QCOMPARE(rig.Ctl<QLabel>(IDC_STATUS)->text(), QString("Отключен"));

    // Lists are fixed and always hold a selection.
    for (QComboBox* cb : dlg.findChildren<QComboBox*>()) {
        QVERIFY(!cb->isEditable());
        QVERIFY(cb->currentIndex() >= 0);
    }
    QCOMPARE(rig.Ctl<QComboBox>(IDC_SLIV_POWNUM)->count(), 6);
    QCOMPARE(rig.Ctl<QComboBox>(IDC_SLIV_MODE)->itemText(1), QString("ШИМ (% открытия клапана)"));
    QCOMPARE(rig.Ctl<QComboBox>(IDC_BAK_MODE)->itemText(1), QString("Мощность (ШИМ, % )"));

    // Timer 101 runs from the start, precise, at 1100 ms; the live-values window waits hidden.
    QVERIFY(dlg.MonitorTimer().isActive());
    QCOMPARE(dlg.MonitorTimer().timerType(), Qt::PreciseTimer);
    QCOMPARE(dlg.MonitorTimer().interval(), 1100);
    QVERIFY(dlg.PidShowWindow() && !dlg.PidShowWindow()->isVisible());
    QVERIFY(!dlg.PidShowWindow()->parentWidget());
}

void MainDlgTest::EveryCaptionFitsOnTheScreen() {
    Rig rig;
    MainDlg& dlg = *rig.dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Fixed size, and within a 1366 x 768 screen with room for the frame and a panel.
    QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    QVERIFY2(dlg.width() <= 1366 && dlg.height() <= 700,
             qPrintable(QString("%1 x %2").arg(dlg.width()).arg(dlg.height())));
    // Every caption gets at least the room it asks for.
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
        if (!qobject_cast<QLabel*>(w) && !qobject_cast<QAbstractButton*>(w) &&
            !qobject_cast<QComboBox*>(w) && !qobject_cast<QGroupBox*>(w))
            continue;
        QVERIFY2(w->width() >= w->minimumSizeHint().width() && w->width() >= w->sizeHint().width(),
                 qPrintable(w->objectName()));
    }
    // The captions that change at run time keep fitting without the window growing.
    const QSize size = dlg.size();
    rig.Choose(IDC_BAK_MODE, 3);
    rig.Choose(IDC_SLIV_MODE, 4);
    QApplication::processEvents();
    QCOMPARE(dlg.size(), size);
}

void MainDlgTest::FieldsAreNamedAfterTheirCaptions() {
    Rig rig;
    const struct {
        int id;
        const char* name;
    } cases[] = {
        {IDC_POWER0, "Мощн. канала 0 (%)"},
        {IDC_CONTRAST, "Контрастность (%)"},
        {IDC_ADC3, "АЦП 3"},
        {IDC_TEMP2, "Терм.2"},
        {IDC_TDEF_NUM, "Выбор Терм.Дефлегм."},
        {IDC_SLIV_POWNUM, "Канал упр. клап. отбора"},
        {IDC_PBAK_ADCNUM, "Выбор АЦП ДавленияБака"},
        {IDC_PBAK_MULT, "Множитель"},
        {IDC_SLIV_PARAM, "Не используется"},
        {IDC_BAK_PARAM, "Не используется"},
        {IDC_BREZ_PERIOD, "Период (сек)"},
        {IDC_CUR_TDIFF, "Ткол-Тдеф"},
        {IDC_CUR_PBAK, "Дбака"},
        {IDC_OUT_TYPE, "Тип вывода"},
        {IDC_LAMP_TBAK, "Тбака"},
        {IDC_LAMP_TDEF, "Тдеф"},
        {IDC_LAMP_TCOL, "Ткол"},
        {IDC_MONITOR, "Вкл"},
    };
    // On Linux Qt gives a list its current entry as name and its caption as accessible name
    // property and label relation; every other field shows the caption as its name.
    for (const auto& c : cases) {
        QWidget* w = rig.Ctl(c.id);
        QCOMPARE(qobject_cast<QComboBox*>(w) ? w->accessibleName() : AccName(w), QString(c.name));
    }
    QCOMPARE(AccDescription(rig.Ctl(IDC_LAMP_TCOL)), QString("не используется"));

    // Every field and list the keyboard can reach is named, and the tab chain reaches them all.
    QSet<QWidget*> chain;
    for (QWidget* w = rig.dlg->nextInFocusChain(); w != rig.dlg.get(); w = w->nextInFocusChain())
        chain.insert(w);
    for (QWidget* w : rig.dlg->findChildren<QWidget*>()) {
        const bool field = qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w);
        if (field && w != rig.Ctl(IDC_INFO))
            QVERIFY2(!w->accessibleName().isEmpty(), qPrintable(w->objectName()));
        if (field || qobject_cast<QAbstractButton*>(w))
            QVERIFY2(chain.contains(w), qPrintable(w->objectName()));
    }
}

// Read-only, right-aligned and digits-only exactly where the window has them.
void MainDlgTest::FieldKinds() {
    Rig rig;
    const QSet<int> readOnly = {IDC_ADC0,     IDC_ADC1,       IDC_ADC2,        IDC_ADC3,
                                IDC_TEMP0,    IDC_TEMP1,      IDC_TEMP2,       IDC_TEMP3,
                                IDC_CUR_TDEF, IDC_CUR_TCOL,   IDC_CUR_SLIVPOW, IDC_CUR_TDIFF,
                                IDC_CUR_TBAK, IDC_CUR_BAKPOW, IDC_CUR_PBAK};
    const QSet<int> rightAligned = {IDC_PBAK_SHIFT,   IDC_PBAK_MULT,    IDC_SLIV_PARAM,
                                    IDC_SLIV_TCOLMAX, IDC_SLIV_TDEFMAX, IDC_BREZ_PERIOD,
                                    IDC_BAK_PARAM,    IDC_BAK_TMAX,     IDC_INFO,
                                    IDC_SLIV_CAPTION, IDC_BAK_CAPTION};
    const QSet<int> digitsOnly = {IDC_POWER0, IDC_POWER1,   IDC_POWER2,
                                  IDC_POWER3, IDC_CONTRAST, IDC_BACKLIGHT};
    for (int id = IDOK_; id <= IDC_LAMP_TCOL; ++id) {
        QWidget* w = rig.dlg->Control(id);
        const QByteArray what = QByteArray::number(id);
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            QVERIFY2(e->isReadOnly() == readOnly.contains(id), what);
            if (rightAligned.contains(id)) QVERIFY2(e->alignment() & Qt::AlignRight, what);
            QString text = QStringLiteral("1a");
            int pos = 0;
            const bool refusesLetters =
                e->validator() && e->validator()->validate(text, pos) == QValidator::Invalid;
            QVERIFY2(refusesLetters == digitsOnly.contains(id) || readOnly.contains(id), what);
        } else if (auto* l = qobject_cast<QLabel*>(w); l && rightAligned.contains(id)) {
            QVERIFY2(l->alignment() & Qt::AlignRight, what);
        }
    }
}

void MainDlgTest::PressureModeEnablesTheHeaterControls() {
    Rig rig;
    rig.Choose(IDC_BAK_MODE, 2);  // "Стабилизация давления"
    QVERIFY(rig.Ctl(IDC_BAK_PARAM)->isEnabled());
    QVERIFY(rig.Ctl(IDC_BAK_ENABLE)->isEnabled());
    QCOMPARE(rig.Ctl<QLabel>(IDC_BAK_CAPTION)->text(), QString("Давление"));
    QCOMPARE(AccName(rig.Ctl(IDC_BAK_PARAM)), QString("Давление"));
    QCOMPARE(rig.Ctl<QLineEdit>(IDC_BAK_PARAM)->text(), QString("  5.00"));
    QCOMPARE(rig.dlg->Ctl().BakMode, 2);
    // The draw-off side is untouched.
    QVERIFY(!rig.Ctl(IDC_SLIV_PARAM)->isEnabled());
    QVERIFY(rig.messages.isEmpty());
}

void MainDlgTest::RefusedModeChangeKeepsTheList() {
    Rig rig;
    rig.Type(IDC_POWER1, "101");
    rig.Choose(IDC_SLIV_MODE, 2);
    QCOMPARE(rig.messages, QStringList{"Please enter an integer between 0 and 100."});
    QCOMPARE(rig.dlg->Ctl().SlivMode, 0);
    QCOMPARE(rig.Ctl<QComboBox>(IDC_SLIV_MODE)->currentIndex(), 0);
    QCOMPARE(rig.Ctl<QLabel>(IDC_SLIV_CAPTION)->text(), QString("Не используется"));
}

void MainDlgTest::EnterPressesSaveAssignment() {
    Rig rig;
    rig.dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
    auto* save = rig.Ctl<QPushButton>(IDC_SAVE_SENS);
    QVERIFY(save->isDefault());
    QSignalSpy clicked(save, &QPushButton::clicked);
    rig.Choose(IDC_TDEF_NUM, 3);
    rig.Type(IDC_PBAK_SHIFT, "12.5");
    QTest::keyClick(rig.Ctl(IDC_PBAK_SHIFT), Qt::Key_Return);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(rig.profile.GetProfileInt("SensParams", "Virt_TDef_Num", -1), 3);
    QCOMPARE(std::atof(rig.profile.GetProfileString("SensParams", "dAdcPBakShift", "").c_str()),
             12.5);
    QVERIFY(rig.dlg->isVisible());
}

void MainDlgTest::PowerReadWithoutDeviceKeepsTheFields() {
    Rig rig;
    rig.line->bFailOpen = true;
    rig.Type(IDC_POWER0, "55");
    rig.Click(IDC_POWER_READ);
    QCOMPARE(rig.messages, QStringList{"ErrorReadPowerData"});
    const char* shown[] = {"55", "10", "20", "30", "40", "50"};
    const int ids[] = {IDC_POWER0, IDC_POWER1, IDC_POWER2, IDC_POWER3, IDC_CONTRAST, IDC_BACKLIGHT};
    for (int i = 0; i < 6; ++i) QCOMPARE(rig.Ctl<QLineEdit>(ids[i])->text(), QString(shown[i]));
}

void MainDlgTest::InvalidFieldPromptsAndSendsNothing_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("Зап.epЯК, contrast 150") << int(IDC_EEPROM_WRITE) << int(IDC_CONTRAST) << "150";
    QTest::newRow("Записать, power 101") << int(IDC_POWER_WRITE) << int(IDC_POWER1) << "101";
}

void MainDlgTest::InvalidFieldPromptsAndSendsNothing() {
    QFETCH(int, button);
    QFETCH(int, field);
    QFETCH(QString, text);
    Rig rig;
    rig.dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
    rig.Type(field, text);
    rig.Click(button);
    QCOMPARE(rig.messages, QStringList{"Please enter an integer between 0 and 100."});
    QCOMPARE(rig.dlg->focusWidget(), rig.Ctl(field));
    QCOMPARE(rig.Ctl<QLineEdit>(field)->selectedText(), text);
    QVERIFY(rig.line->Written.empty());
    QCOMPARE(rig.line->OpenCount, 0);
}

void MainDlgTest::HeaterModeZeroSwitchesTheRunningLoopOff() {
    Rig rig;
    rig.Choose(IDC_BAK_MODE, 1);
    rig.Type(IDC_BAK_PARAM, "60");
    rig.Click(IDC_BAK_ENABLE);
    QVERIFY(rig.dlg->Ctl().bBakEnable);
    QVERIFY(rig.line->Writes.empty());  // the ticks send its power, not the box
    rig.Choose(IDC_BAK_MODE, 0);
    // The box is cleared and disabled, and the heater channel is told 0 once.
    auto* box = rig.Ctl<QCheckBox>(IDC_BAK_ENABLE);
    QVERIFY(!box->isChecked());
    QVERIFY(!box->isEnabled());
    QVERIFY(!rig.dlg->Ctl().bBakEnable);
    QCOMPARE(rig.line->Writes.size(), std::size_t(1));
}

void MainDlgTest::BlockButtonsDoNothing() {
    Rig rig;
    rig.Type(IDC_POWER2, "77");
    rig.Click(IDC_READBLOCK);
    rig.Click(IDC_WRITEBLOCK);
    QVERIFY(rig.messages.isEmpty());
    QCOMPARE(rig.line->OpenCount, 0);
    QCOMPARE(rig.Ctl<QLineEdit>(IDC_POWER2)->text(), QString("77"));
    QCOMPARE(int(rig.dlg->Ctl().Power.Power[2]), 20);
}

// A box changed from outside (mouse, Space, a screen reader's toggle) runs its handler exactly
// once; a transfer to the window that changes it runs none.
void MainDlgTest::CheckBoxesRunTheirHandlerOnceHoweverChanged() {
    struct Box {
        int id;
        int Controller::*flag;
        int writesOff;    // frames its handler sends when the box is cleared
        int recordsEach;  // status records its handler hands out per change
        int askedOn;      // save-file questions when it is ticked
    };
    const Box boxes[] = {
        {IDC_MONITOR, &Controller::bMonitoring, 0, 1, 0},
        {IDC_BAK_ENABLE, &Controller::bBakEnable, 1, 0, 0},
        {IDC_SLIV_ENABLE, &Controller::bSlivEnable, 1, 0, 0},
        {IDC_FILE_WRITE, &Controller::bFileWrite, 0, 0, 1},
    };
    enum Path { Mouse, Space, Accessible };
    for (const Box& box : boxes) {
        for (Path path : {Mouse, Space, Accessible}) {
            const QString where = QString("box %1, path %2").arg(box.id).arg(int(path));
            Rig rig(nullptr, true);
            auto& dlg = static_cast<ProbeDlg&>(*rig.dlg);
            Controller& ctl = dlg.Ctl();
            RecordProbe records;
            ctl.AddTickListener(&records);
            dlg.SetMonitorPeriod(3600 * 1000);  // no ticks: only the handlers send
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            rig.Choose(IDC_BAK_MODE, 1);
            rig.Choose(IDC_SLIV_MODE, 1);
            auto* b = rig.Ctl<QCheckBox>(box.id);
            auto change = [&] {
                switch (path) {
                    case Mouse:
                        QTest::mouseClick(b, Qt::LeftButton);
                        break;
                    case Space:
                        QTest::keyClick(b, Qt::Key_Space);
                        break;
                    case Accessible: {
                        QAccessibleActionInterface* action =
                            QAccessible::queryAccessibleInterface(b)->actionInterface();
                        QVERIFY(action);
                        QVERIFY(action->actionNames().contains(
                            QAccessibleActionInterface::toggleAction()));
                        action->doAction(QAccessibleActionInterface::toggleAction());
                        break;
                    }
                }
            };
            for (bool on : {true, false}) {
                const std::size_t writes = rig.line->Writes.size();
                const std::size_t recs = records.records.size();
                const int asked = dlg.iAsked;
                change();
                QVERIFY2(b->isChecked() == on, qPrintable(where));
                QVERIFY2((ctl.*box.flag != 0) == on, qPrintable(where));
                QVERIFY2(rig.line->Writes.size() - writes == std::size_t(on ? 0 : box.writesOff),
                         qPrintable(where));
                QVERIFY2(records.records.size() - recs == std::size_t(box.recordsEach),
                         qPrintable(where));
                QVERIFY2(dlg.iAsked - asked == (on ? box.askedOn : 0), qPrintable(where));
            }
            QVERIFY2(rig.messages.isEmpty(), qPrintable(rig.messages.join('|')));

            // The program's own change, through a transfer to the window, runs nothing.
            for (int value : {1, 0}) {
                const std::size_t writes = rig.line->Writes.size();
                const std::size_t recs = records.records.size();
                const int asked = dlg.iAsked;
                ctl.*box.flag = value;
                ctl.UpdateData(false);
                QVERIFY2(b->isChecked() == (value != 0), qPrintable(where));
                QVERIFY2(rig.line->Writes.size() == writes, qPrintable(where));
                QVERIFY2(records.records.size() == recs, qPrintable(where));
                QVERIFY2(dlg.iAsked == asked, qPrintable(where));
                QVERIFY2(!dlg.PidShowWindow()->isVisible(), qPrintable(where));
            }
            ctl.RemoveTickListener(&records);
        }
    }
}

void MainDlgTest::TitleAndStatusTooltipSayWhatItRunsOn() {
    Rig rig;
    MainDlg& dlg = *rig.dlg;
    Controller& ctl = dlg.Ctl();
    QLabel* status = rig.Ctl<QLabel>(IDC_STATUS);
    QCOMPARE(dlg.windowTitle(), QString("KR52"));
    QCOMPARE(status->toolTip(), QString("Порт: COM1 (/dev/ttyS0)"));
    rig.port->PortDevice = "/dev/ttyUSB0";
    rig.line->bFailOpen = true;
    dlg.SetSimulated(false);
    QCOMPARE(status->toolTip(), QString("Порт: /dev/ttyUSB0"));

    // A failed tick adds its first failure and the time of that tick.
    const QDateTime at(QDate(2026, 1, 5), QTime(12, 3, 15));
    ctl.ClockNow = [&] {
        return std::chrono::system_clock::time_point(
            std::chrono::milliseconds(at.toMSecsSinceEpoch()));
    };
    dlg.SetMonitorPeriod(3600 * 1000);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    rig.Click(IDC_MONITOR);
    ctl.MonitorTick(kMonitorTimerId);
    QCOMPARE(ctl.LastTickRecord().kind, TickRecord::Kind::Failed);
    const QString reason = QString::fromStdString(ctl.LastTickRecord().FailReason);
    QVERIFY2(reason.contains("No such file or directory"), qPrintable(reason));
    QCOMPARE(status->toolTip(), QString("Порт: /dev/ttyUSB0\nОшибка: %1 (12:03:15)").arg(reason));

    // Other subjects add their own lines after these and take them away again.
    dlg.SetStatusLine("MQTT", "MQTT: 127.0.0.1:1883");
    QCOMPARE(status->toolTip().split('\n').value(2), QString("MQTT: 127.0.0.1:1883"));
    dlg.SetStatusLine("Ошибка", QString());
    QCOMPARE(status->toolTip(), QString("Порт: /dev/ttyUSB0\nMQTT: 127.0.0.1:1883"));
    QCOMPARE(dlg.StatusLine("MQTT"), QString("MQTT: 127.0.0.1:1883"));

    dlg.SetSimulated(true);
    QCOMPARE(dlg.windowTitle(), QString("KR52 — имитация"));
    QCOMPARE(dlg.StatusLine("Порт"), QString("Порт: имитация"));
}

void MainDlgTest::FieldsLookUnmeasuredUntilTheirBlockIsRead() {
    const QList<int> power{IDC_POWER0,   IDC_POWER1,    IDC_POWER2,      IDC_POWER3,
                           IDC_CONTRAST, IDC_BACKLIGHT, IDC_CUR_SLIVPOW, IDC_CUR_BAKPOW};
    const QList<int> adc{IDC_ADC0, IDC_ADC1, IDC_ADC2, IDC_ADC3, IDC_CUR_PBAK};
    const QList<int> temp{IDC_TEMP0,    IDC_TEMP1,    IDC_TEMP2,     IDC_TEMP3,
                          IDC_CUR_TDEF, IDC_CUR_TCOL, IDC_CUR_TDIFF, IDC_CUR_TBAK};
    auto grey = [](QLineEdit* e) {
        return e->palette().color(QPalette::Active, QPalette::Text) ==
               e->palette().color(QPalette::Disabled, QPalette::Text);
    };
    auto check = [&](const Rig& rig, const QList<int>& ids, bool shouldBeGrey, const char* when) {
        for (int id : ids)
            QVERIFY2(grey(rig.Ctl<QLineEdit>(id)) == shouldBeGrey,
                     qPrintable(QString("%1: field %2").arg(when).arg(id)));
    };
    {
        // Texts and enabled states are those of the first transfer; only the colour differs.
        Rig rig;
        rig.line->bFailOpen = true;
        check(rig, power + adc + temp, true, "start");
        check(rig, {IDC_BAK_TMAX, IDC_PBAK_SHIFT, IDC_SLIV_TDEFMAX}, false, "settings");
        QCOMPARE(rig.Ctl<QLineEdit>(IDC_POWER1)->text(), QString("10"));
        QVERIFY(rig.Ctl(IDC_POWER1)->isEnabled());
        QVERIFY(!rig.Ctl<QLineEdit>(IDC_TEMP0)->text().isEmpty());
        for (int button : {IDC_POWER_READ, IDC_ADC_READ, IDC_TEMP_READ}) rig.Click(button);
        QCOMPARE(rig.messages.size(), 3);
        check(rig, power + adc + temp, true, "failed reads");
    }
    // Each block's read makes its own fields look measured, the others stay grey.
    Rig rig(SimulatedColumn());
    rig.dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
    rig.Click(IDC_TEMP_READ);
    check(rig, temp, false, "temperatures read");
    check(rig, power + adc, true, "temperatures read");
    rig.Click(IDC_ADC_READ);
    check(rig, adc, false, "ADC read");
    check(rig, power, true, "ADC read");
    rig.Click(IDC_POWER_READ);
    check(rig, power + adc + temp, false, "all read");
    QVERIFY(rig.messages.isEmpty());
}

// "Запомнить" confirms in the window, without a modal box, and says when the profile refused it.
void MainDlgTest::SaveAssignmentSaysWhatWasStored() {
    Rig rig;
    TransientNote* note = rig.dlg->SaveNote();
    note->SetDuration(10);
    QVERIFY(note->text().isEmpty());
    rig.Click(IDC_SAVE_SENS);
    QCOMPARE(note->text(), QString("Настройки сохранены"));
    QVERIFY(!note->Failed());
    QVERIFY(rig.messages.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(note->text().isEmpty(), 10000);  // a confirmation goes by itself

    rig.profile.bFailWrites = true;
    rig.Click(IDC_SAVE_SENS);
    QCOMPARE(note->text(), QString("Ошибка записи настроек"));
    QVERIFY(note->Failed());
    QTest::qWait(50);
    QCOMPARE(note->text(), QString("Ошибка записи настроек"));  // a failure stays

    // A refused field stores nothing and the note is not touched.
    rig.profile.bFailWrites = false;
    rig.Type(IDC_POWER0, "101");
    rig.Click(IDC_SAVE_SENS);
    QCOMPARE(rig.messages, QStringList{"Please enter an integer between 0 and 100."});
    QCOMPARE(note->text(), QString("Ошибка записи настроек"));
}

namespace {

// Answers each exit question in turn with the button of that caption and notes its text.
struct ExitAnswers {
    explicit ExitAnswers(QStringList answers) : answers(std::move(answers)) {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* progress = qobject_cast<QProgressDialog*>(modal)) {
                if (progress->isVisible() && !progress->wasCanceled()) {
                    ++progressCancels;
                    progress->cancel();
                }
                return;
            }
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box || !box->isVisible()) return;
            asked << box->text();
            defaults << box->defaultButton()->text();
            escapes << box->escapeButton()->text();
            const QString answer =
                this->answers.isEmpty() ? QString("Отмена") : this->answers.takeFirst();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == answer) return b->click();
            qFatal("no button %s", qPrintable(answer));
        });
        timer.start();
    }
    QStringList answers, asked, defaults, escapes;
    int progressCancels = 0;  // the waiting for the box's confirmation given up
    QTimer timer;
};

const char* const kExitQuestion =
    "Нагреватель или клапан отбора включены. Выключить перед выходом?";

// The heater at 60 % on channel 0 and the valve open on channel 1 after one tick, then monitoring
// off (unless `keepMonitoring`); "Записать" has put 77 % on channel 2 (a cooling pump, say),
// which no loop drives.
void RunBothLoopsOnce(Rig& rig, FakeKr7052& box, bool keepMonitoring = false) {
    rig.line->SetResponder(box.AsResponder());
    MainDlg& dlg = *rig.dlg;
    dlg.SetMonitorPeriod(3600 * 1000);
    dlg.SetSwitchOffTimeout(0);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    rig.Choose(IDC_BAK_MODE, 1);
    rig.Type(IDC_BAK_PARAM, "60");
    rig.Choose(IDC_SLIV_MODE, 1);
    rig.Type(IDC_SLIV_PARAM, "100");
    rig.Type(IDC_POWER2, "77");
    rig.Click(IDC_POWER_WRITE);
    rig.Click(IDC_BAK_ENABLE);
    rig.Click(IDC_SLIV_ENABLE);
    rig.Click(IDC_MONITOR);
    dlg.Ctl().MonitorTick(kMonitorTimerId);
    if (!keepMonitoring) rig.Click(IDC_MONITOR);
    QCOMPARE(bool(dlg.Ctl().bMonitoring), keepMonitoring);
    QCOMPARE(int(box.Power.Power[0]), 60);
    QCOMPARE(int(box.Power.Power[1]), 100);
    QCOMPARE(int(box.Power.Power[2]), 77);
}

// The (channel, value) pairs of the single-channel writes the box got from `mark` on.
std::vector<std::pair<int, int>> ChanWrites(const FakeKr7052& box, std::size_t mark) {
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = mark; i < box.Requests.size(); ++i) {
        const auto& r = box.Requests[i];
        if (r.size() == 4 && FrameCodec::HeaderCommand(r[0]) == FrameCodec::kWritePowerChan)
            out.emplace_back(r[1], r[2]);
    }
    return out;
}

}  // namespace

void MainDlgTest::ExitAsksWhileALoopsChannelIsOn_data() {
    using Writes = std::vector<std::pair<int, int>>;
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("boxIgnoresHeater");  // writes to channel 0 the box drops; -1 all
    QTest::addColumn<bool>("closed");
    QTest::addColumn<Writes>("sent");
    QTest::addColumn<int>("heaterPower");  // in the box afterwards
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("timeoutMs");  // of the waiting for the box; the test gives it up
    QTest::newRow("switch off and exit")
        << QStringList{"Выключить и выйти"} << 0 << true << Writes{{0, 0}, {1, 0}} << 0 << 1 << 0;
    QTest::newRow("exit, leaving them on")
        << QStringList{"Выйти, не выключая"} << 0 << true << Writes{} << 60 << 1 << 0;
    QTest::newRow("cancel") << QStringList{"Отмена"} << 0 << false << Writes{} << 60 << 1 << 0;
    QTest::newRow("heater not confirmed, then cancel")
        << QStringList{"Выключить и выйти", "Отмена"} << -1 << false << Writes{{0, 0}, {1, 0}} << 60
        << 2 << 0;
    QTest::newRow("heater not confirmed, tried again")
        << QStringList{"Выключить и выйти", "Выключить и выйти"} << 1 << true
        << Writes{{0, 0}, {1, 0}, {0, 0}} << 0 << 2 << 0;
    QTest::newRow("heater not confirmed, exit anyway")
        << QStringList{"Выключить и выйти", "Выйти, не выключая"} << -1 << true
        << Writes{{0, 0}, {1, 0}} << 60 << 2 << 0;
    QTest::newRow("heater not confirmed, waiting given up")
        << QStringList{"Выключить и выйти", "Отмена"} << -1 << false << Writes{{0, 0}, {1, 0}} << 60
        << 2 << 600000;
}

// Closing with a loop's channel on always asks; channels no loop drove are left alone.
void MainDlgTest::ExitAsksWhileALoopsChannelIsOn() {
    using Writes = std::vector<std::pair<int, int>>;
    QFETCH(QStringList, answers);
    QFETCH(int, boxIgnoresHeater);
    QFETCH(bool, closed);
    QFETCH(Writes, sent);
    QFETCH(int, heaterPower);
    QFETCH(int, questions);
    QFETCH(int, timeoutMs);
    Rig rig;
    FakeKr7052 box;
    RunBothLoopsOnce(rig, box);
    rig.dlg->SetSwitchOffTimeout(timeoutMs);
    if (boxIgnoresHeater) box.IgnoreChanWrites[0] = boxIgnoresHeater;
    const std::size_t mark = box.Requests.size();
    ExitAnswers exit(answers);
    rig.Click(IDCANCEL_);
    QCOMPARE(rig.dlg->isVisible(), !closed);
    QCOMPARE(exit.asked.size(), questions);
    QCOMPARE(exit.asked.first(), QString(kExitQuestion));
    QCOMPARE(exit.defaults.first(), QString("Выключить и выйти"));
    QCOMPARE(exit.escapes.first(), QString("Отмена"));
    if (questions > 1)
        QCOMPARE(exit.asked[1],
                 QString("Нагреватель (канал 0) может быть ещё включён на 60 %: блок не "
                         "подтвердил выключение.\n\n") +
                     kExitQuestion);
    QCOMPARE(exit.progressCancels, timeoutMs > 0 ? 1 : 0);
    QCOMPARE(ChanWrites(box, mark), sent);
    QCOMPARE(int(box.Power.Power[0]), heaterPower);
    QCOMPARE(int(box.Power.Power[2]), 77);  // driven by no loop: left alone
    QVERIFY(rig.messages.isEmpty());
    // Switched off through the handlers: the boxes are cleared.
    const bool off = !sent.empty();
    QCOMPARE(rig.Ctl<QCheckBox>(IDC_BAK_ENABLE)->isChecked(), !off);
    QCOMPARE(rig.Ctl<QCheckBox>(IDC_SLIV_ENABLE)->isChecked(), !off);
}

void MainDlgTest::ExitAsksOnEveryWayOfClosing_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("loopsOn");
    for (const char* way : {"OK", "Cancel", "Esc", "close box"}) {
        QTest::newRow(qPrintable(QString("%1, loops on").arg(way))) << way << true;
        QTest::newRow(qPrintable(QString("%1, nothing on").arg(way))) << way << false;
    }
}

// Every way of closing asks while a loop's channel is on, and none asks otherwise (a loop that
// was switched off by hand has sent its 0).
void MainDlgTest::ExitAsksOnEveryWayOfClosing() {
    QFETCH(QString, way);
    QFETCH(bool, loopsOn);
    Rig rig;
    FakeKr7052 box;
    RunBothLoopsOnce(rig, box);
    if (!loopsOn) {
        rig.Click(IDC_BAK_ENABLE);
        rig.Click(IDC_SLIV_ENABLE);
        QCOMPARE(int(box.Power.Power[0]), 0);
    }
    MainDlg& dlg = *rig.dlg;
    ExitAnswers exit({"Отмена"});
    if (way == "OK") rig.Click(IDOK_);
    if (way == "Cancel") rig.Click(IDCANCEL_);
    if (way == "Esc") QTest::keyClick(&dlg, Qt::Key_Escape);
    if (way == "close box") dlg.close();
    QCOMPARE(exit.asked.size(), loopsOn ? 1 : 0);
    QCOMPARE(dlg.isVisible(), loopsOn);
}

void MainDlgTest::StopSignalSwitchesOffAndConfirms_data() {
    using Writes = std::vector<std::pair<int, int>>;
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("monitoring");  // still on when the signal comes
    QTest::addColumn<bool>("questionUp");  // the exit question stands when the signal comes
    QTest::addColumn<bool>("heaterDeaf");  // the box drops every write to channel 0
    QTest::addColumn<Writes>("sent");
    QTest::addColumn<int>("heaterPower");  // in the box afterwards
    QTest::newRow("SIGTERM while monitoring with the data log")
        << SIGTERM << true << false << false << Writes{{0, 0}, {1, 0}} << 0;
    QTest::newRow("SIGINT with the exit question standing")
        << SIGINT << false << true << false << Writes{{0, 0}, {1, 0}} << 0;
    QTest::newRow("heater not confirmed; a second signal ends the wait")
        << SIGTERM << true << false << true << Writes{{0, 0}, {1, 0}} << 60;
    // Every other signal that would end the process is a stop too.
    for (const int sig : {SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,
                          SIGXCPU, SIGSTKFLT, SIGRTMIN, SIGRTMAX})
        QTest::newRow(qPrintable(QStringLiteral("%1 while monitoring").arg(strsignal(sig))))
            << sig << true << false << false << Writes{{0, 0}, {1, 0}} << 0;
}

// A stop signal ends the window the safe way: nobody is asked, monitoring stops with its stop
// line, the loops go off through their handlers and the box must confirm each channel; what it
// did not confirm is kept for the program's warning and exit status.
void MainDlgTest::StopSignalSwitchesOffAndConfirms() {
    using Writes = std::vector<std::pair<int, int>>;
    QFETCH(int, signal);
    QFETCH(bool, monitoring);
    QFETCH(bool, questionUp);
    QFETCH(bool, heaterDeaf);
    QFETCH(Writes, sent);
    QFETCH(int, heaterPower);
    Rig rig(nullptr, true);
    FakeKr7052 box;
    rig.Click(IDC_FILE_WRITE);
    const QString logPath = static_cast<ProbeDlg&>(*rig.dlg).dir.filePath("DataLog.txt");
    RunBothLoopsOnce(rig, box, monitoring);
    MainDlg& dlg = *rig.dlg;
    // Long enough never to end by itself: only the box or a second signal ends the wait.
    dlg.SetSwitchOffTimeout(heaterDeaf ? 600000 : 0);
    if (heaterDeaf) box.IgnoreChanWrites[0] = -1;
    StopSignals stops;
    QObject::connect(&stops, &StopSignals::received, &dlg, &MainDlg::EndUnasked);
    const std::size_t mark = box.Requests.size();

    bool questionSeen = false;
    bool secondSent = false;
    QTimer poke;
    poke.setInterval(5);
    QObject::connect(&poke, &QTimer::timeout, [&] {
        auto* q = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (q && q->isVisible() && !questionSeen) {
            questionSeen = q->text() == kExitQuestion;
            std::raise(signal);
        }
        // The switch-off runs in this event loop: once the valve's 0 is out, the waiting for
        // the heater has begun, and a second signal ends it.
        if (heaterDeaf && !secondSent && stops.Count() == 1 && ChanWrites(box, mark).size() >= 2) {
            secondSent = true;
            std::raise(signal);
        }
    });
    poke.start();
    if (questionUp) {
        dlg.close();  // the question stands until the signal closes it
        QVERIFY(questionSeen);
    } else {
        std::raise(signal);
    }
    QTRY_VERIFY_WITH_TIMEOUT(dlg.EndedUnasked(), 30000);
    QVERIFY(!dlg.isVisible());
    QVERIFY(!dlg.CloseAgreed());
    QCOMPARE(stops.Count(), heaterDeaf ? 2 : 1);
    QVERIFY(!dlg.Ctl().bMonitoring);
    QCOMPARE(ChanWrites(box, mark), sent);
    QCOMPARE(int(box.Power.Power[0]), heaterPower);
    QCOMPARE(int(box.Power.Power[2]), 77);  // driven by no loop: left alone
    QCOMPARE(rig.Ctl<QCheckBox>(IDC_BAK_ENABLE)->isChecked(), false);
    QCOMPARE(rig.Ctl<QCheckBox>(IDC_SLIV_ENABLE)->isChecked(), false);
    QCOMPARE(int(dlg.UnconfirmedAtEnd().size()), heaterDeaf ? 1 : 0);
    if (heaterDeaf) {
        const SwitchOffChannel& ch = dlg.UnconfirmedAtEnd().front();
        QCOMPARE(QString::fromStdString(SwitchOffWarning(ch)),
                 QString("heater channel 0 may still be on at 60 %: the box did not confirm "
                         "switching off"));
    }
    // The data log holds the run's stop line, as when "Вкл" is cleared by hand.
    QVERIFY(dlg.Ctl().DataFile && dlg.Ctl().DataFile->Flush(10000));
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = log.readAll().split('\n');
    int stops_ = 0;
    for (const QByteArray& l : lines) stops_ += l.startsWith("Stop: ");
    QCOMPARE(stops_, 1);
}

// While held (a loop on), Ctrl-Z does not stop the program: counted, nothing more; released, the
// default is back.
void MainDlgTest::HeldSuspendIsCaughtNotObeyed() {
    StopSignals stops;
    stops.HoldSuspend(true);
    const int before = stops.SuspendTries();
    std::raise(SIGTSTP);  // not held, this would stop the test program here
    std::raise(SIGTTOU);
    std::raise(SIGTTIN);
    QCOMPARE(stops.SuspendTries(), before + 1);
    stops.HoldSuspend(false);
    struct sigaction sa {};
    QCOMPARE(sigaction(SIGTSTP, nullptr, &sa), 0);
    QVERIFY(sa.sa_handler == SIG_DFL);
}

void MainDlgTest::SessionEndAsksWhereItMay_data() {
    using Writes = std::vector<std::pair<int, int>>;
    QTest::addColumn<bool>("mayAsk");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("ends");  // the session may end (the window closes)
    QTest::addColumn<Writes>("sent");
    QTest::addColumn<int>("questions");
    QTest::newRow("asked: switch off and exit")
        << true << "Выключить и выйти" << true << Writes{{0, 0}, {1, 0}} << 1;
    QTest::newRow("asked: exit, leaving them on")
        << true << "Выйти, не выключая" << true << Writes{} << 1;
    QTest::newRow("asked: cancel") << true << "Отмена" << false << Writes{} << 1;
    QTest::newRow("no questions allowed") << false << "" << true << Writes{{0, 0}, {1, 0}} << 0;
}

// The desktop session ends: where it lets the program ask, the exit question of the close box
// (even while monitoring runs); where it does not, the switch-off of a stop signal.
void MainDlgTest::SessionEndAsksWhereItMay() {
    using Writes = std::vector<std::pair<int, int>>;
    QFETCH(bool, mayAsk);
    QFETCH(QString, answer);
    QFETCH(bool, ends);
    QFETCH(Writes, sent);
    QFETCH(int, questions);
    Rig rig;
    FakeKr7052 box;
    RunBothLoopsOnce(rig, box, true);
    const std::size_t mark = box.Requests.size();
    ExitAnswers exit({answer});
    QCOMPARE(rig.dlg->SessionEnding(mayAsk), ends);
    QCOMPARE(exit.asked.size(), questions);
    QCOMPARE(rig.dlg->isVisible(), !ends);
    QCOMPARE(ChanWrites(box, mark), sent);
    QCOMPARE(int(box.Power.Power[0]), sent.empty() ? 60 : 0);
    QCOMPARE(int(box.Power.Power[2]), 77);
    // An ending session stops monitoring (its stop line); a cancelled one leaves it running.
    QCOMPARE(bool(rig.dlg->Ctl().bMonitoring), !ends);
}

// The heater drove channel 0, then its channel was moved to 3 and it was switched off there: no
// loop is on, but channel 0 still holds 60 %, so closing asks and sends it 0.
void MainDlgTest::ExitSwitchesOffAChannelALoopLeftBehind() {
    using Writes = std::vector<std::pair<int, int>>;
    Rig rig;
    FakeKr7052 box;
    RunBothLoopsOnce(rig, box);
    rig.Click(IDC_SLIV_ENABLE);
    rig.Choose(IDC_PBAK_POWNUM, 3);
    rig.Click(IDC_BAK_ENABLE);
    QCOMPARE(int(box.Power.Power[0]), 60);
    QVERIFY(!rig.dlg->Ctl().bBakEnable && !rig.dlg->Ctl().bSlivEnable);
    const std::size_t mark = box.Requests.size();
    ExitAnswers exit({"Выключить и выйти"});
    QTest::keyClick(rig.dlg.get(), Qt::Key_Escape);
    QCOMPARE(exit.asked, QStringList{kExitQuestion});
    QVERIFY(!rig.dlg->isVisible());
    QCOMPARE(ChanWrites(box, mark), (Writes{{0, 0}}));
    QCOMPARE(int(box.Power.Power[0]), 0);
}

void MainDlgTest::LiveValuesNameTheRegulatorOfTheLastStep_data() {
    QTest::addColumn<int>("bakMode");
    QTest::addColumn<int>("slivMode");
    QTest::addColumn<QString>("caption");
    QTest::newRow("heater, pressure") << 2 << 0 << "ПИД давления бака";
    QTest::newRow("heater, temperature") << 3 << 0 << "ПИД температуры бака";
    QTest::newRow("draw-off") << 0 << 2 << "ПИД стабилизации отбора";
    QTest::newRow("both: the draw-off steps last") << 2 << 4 << "ПИД стабилизации отбора";
    QTest::newRow("no regulator") << 1 << 1 << "";
}

void MainDlgTest::LiveValuesNameTheRegulatorOfTheLastStep() {
    QFETCH(int, bakMode);
    QFETCH(int, slivMode);
    QFETCH(QString, caption);
    Rig rig(SimulatedColumn());
    MainDlg& dlg = *rig.dlg;
    dlg.SetMonitorPeriod(20);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* show = static_cast<Dial_PidShow*>(dlg.PidShowWindow());
    QCOMPARE(show->RegulatorCaption(), QString());

    for (auto [mode, param, enable] :
         {std::tuple{IDC_BAK_MODE, IDC_BAK_PARAM, IDC_BAK_ENABLE},
          std::tuple{IDC_SLIV_MODE, IDC_SLIV_PARAM, IDC_SLIV_ENABLE}}) {
        const int m = mode == IDC_BAK_MODE ? bakMode : slivMode;
        if (m == 0) continue;
        rig.Choose(mode, m);
        rig.Type(param, mode == IDC_BAK_MODE ? "10" : "12");
        rig.Click(enable);
    }
    rig.Click(IDC_MONITOR);
    QVERIFY(QTest::qWaitForWindowExposed(show));
    // Beside the main window, not over its fields.
    QVERIFY(!show->frameGeometry().intersects(dlg.frameGeometry()));
    QVERIFY(dlg.screen()->availableGeometry().contains(show->frameGeometry()));
    QTRY_VERIFY_WITH_TIMEOUT(dlg.Ctl().NumCycles >= 2, 10000);
    QCOMPARE(show->RegulatorCaption(), caption);
    // The user picks the regulator: then its steps alone, whichever steps last.
    QComboBox* choice = show->ShowChoice();
    QCOMPARE(choice->itemText(0), QString("последний шаг"));
    QCOMPARE(choice->count(), 4);
    if (bakMode >= 2 && slivMode >= 2) {
        const QString heater = bakMode == 2 ? "ПИД давления бака" : "ПИД температуры бака";
        choice->setCurrentIndex(choice->findText(heater));
        const int cycles = dlg.Ctl().NumCycles;
        QTRY_VERIFY_WITH_TIMEOUT(dlg.Ctl().NumCycles >= cycles + 2, 10000);
        QCOMPARE(show->RegulatorCaption(), heater);
        QCOMPARE(show->SeVal, 10.0);  // the heater's setpoint; the draw-off's is 12
    }
    rig.Click(IDC_MONITOR);
    QVERIFY(rig.messages.isEmpty());
}

void MainDlgTest::DialogButtonsOpenTheirDialogs_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("bakMode");
    QTest::addColumn<int>("slivMode");
    QTest::addColumn<bool>("invalidField");
    QTest::addColumn<QString>("dialog");  // caption of the modal dialog, or none
    QTest::addColumn<QStringList>("messages");
    const QStringList none;
    const QStringList refused{"Please enter an integer between 0 and 100."};
    QTest::newRow("SetCom") << int(IDC_SETCOM) << 0 << 0 << false << "Установка параметров" << none;
    QTest::newRow("TestShortCut, echo")
        << int(IDC_TESTSHORTCUT) << 0 << 0 << false << QString() << QStringList{"TestSuccess"};
    QTest::newRow("modes") << int(IDC_MODESMAN) << 0 << 0 << false << "Управление режимами" << none;
    QTest::newRow("modes, invalid field")
        << int(IDC_MODESMAN) << 0 << 0 << true << QString() << refused;
    QTest::newRow("heater PID, pressure")
        << int(IDC_PID_BAK) << 2 << 0 << false << "ПИД давления бака" << none;
    QTest::newRow("heater PID, temperature")
        << int(IDC_PID_BAK) << 3 << 0 << false << "ПИД температуры бака" << none;
    QTest::newRow("heater PID, power")
        << int(IDC_PID_BAK) << 1 << 0 << false << QString() << QStringList{"Нет ПИД в этом режиме"};
    QTest::newRow("heater PID, invalid field")
        << int(IDC_PID_BAK) << 2 << 0 << true << QString() << refused;
    QTest::newRow("draw-off PID, column")
        << int(IDC_PID_CLAP) << 0 << 3 << false << "ПИД стабилизации отбора" << none;
    QTest::newRow("draw-off PID, valve") << int(IDC_PID_CLAP) << 0 << 1 << false << QString()
                                         << QStringList{"Нет ПИД в этом режиме"};
}

// The five buttons of the small dialogs, clicked in the window.
void MainDlgTest::DialogButtonsOpenTheirDialogs() {
    QFETCH(int, button);
    QFETCH(int, bakMode);
    QFETCH(int, slivMode);
    QFETCH(bool, invalidField);
    QFETCH(QString, dialog);
    QFETCH(QStringList, messages);
    Rig rig;
    rig.line->SetResponder([](const FakeSerialDriver::Bytes& written) { return written; });
    rig.dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
    rig.Choose(IDC_BAK_MODE, bakMode);
    rig.Choose(IDC_SLIV_MODE, slivMode);
    if (invalidField) rig.Type(IDC_CONTRAST, "150");
    QString seen;
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            seen = modal->windowTitle();
            modal->close();
        }
    });
    rig.Click(button);
    QCoreApplication::processEvents();
    QCOMPARE(seen, dialog);
    QCOMPARE(rig.messages, messages);
}

void MainDlgTest::MonitoringLeavesOnlyTheRightControlsUsable() {
    Rig rig;
    rig.line->bFailOpen = true;
    MainDlg& dlg = *rig.dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    rig.Choose(IDC_BAK_MODE, 1);
    rig.Choose(IDC_SLIV_MODE, 1);
    rig.Click(IDC_MONITOR);
    QVERIFY(dlg.Ctl().bMonitoring);
    QCOMPARE(rig.Ctl<QLabel>(IDC_STATUS)->text(), QString("Запуск..."));
    QVERIFY(dlg.PidShowWindow()->isVisible());

    for (int id : {IDC_EEPROM_WRITE, IDC_SAVE_SENS, IDC_RESTART, IDC_MONITOR, IDC_BAK_ENABLE,
                   IDC_SLIV_ENABLE, IDC_READBLOCK, IDC_WRITEBLOCK, IDC_INFO})
        QVERIFY2(rig.Ctl(id)->isEnabled(), qPrintable(QString::number(id)));
    for (int id :
         {IDC_POWER_READ,  IDC_POWER_WRITE,  IDC_ADC_READ,     IDC_TEMP_READ,   IDC_SLIV_MODE,
          IDC_BAK_MODE,    IDC_TDEF_NUM,     IDC_TBAK_NUM,     IDC_TCOL_NUM,    IDC_PBAK_ADCNUM,
          IDC_PBAK_POWNUM, IDC_SLIV_POWNUM,  IDC_PBAK_SHIFT,   IDC_PBAK_MULT,   IDOK_,
          IDCANCEL_,       IDC_SETCOM,       IDC_TESTSHORTCUT, IDC_MODESMAN,    IDC_PID_CLAP,
          IDC_PID_BAK,     IDC_POWER0,       IDC_CONTRAST,     IDC_BREZ_PERIOD, IDC_FILE_WRITE,
          IDC_OUT_TYPE,    IDC_POWER1,       IDC_POWER2,       IDC_POWER3,      IDC_BACKLIGHT,
          IDC_BAK_TMAX,    IDC_SLIV_TCOLMAX, IDC_SLIV_TDEFMAX, IDC_BREZENHEM,   IDC_PARAM_OUT,
          IDC_BAK_PARAM,   IDC_SLIV_PARAM})
        QVERIFY2(!rig.Ctl(id)->isEnabled(), qPrintable(QString::number(id)));

    // Esc and the close box act as Cancel, which is disabled now: the window says why it stays.
    const QString why = "Сначала выключите мониторинг (Вкл)";
    QVERIFY(dlg.CloseNote()->text().isEmpty());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.CloseNote()->text(), why);
    QVERIFY(dlg.CloseNote()->isVisible());
    dlg.CloseNote()->clear();
    QVERIFY(!dlg.close());
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.CloseNote()->text(), why);

    rig.Click(IDC_MONITOR);
    QVERIFY(!dlg.Ctl().bMonitoring);
    QCOMPARE(rig.Ctl<QLabel>(IDC_STATUS)->text(), QString("Остановлен"));
    QVERIFY(!dlg.PidShowWindow()->isVisible());
    QVERIFY(rig.Ctl(IDCANCEL_)->isEnabled());
    QVERIFY(rig.Ctl(IDC_OUT_TYPE)->isEnabled());
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
}

void MainDlgTest::OkClosesOnlyWhenTheTransferSucceeds() {
    Rig rig;
    MainDlg& dlg = *rig.dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    rig.Choose(IDC_BAK_MODE, 1);
    rig.Type(IDC_BREZ_PERIOD, "5000");
    rig.Click(IDOK_);
    QCOMPARE(rig.messages, QStringList{"Please enter an integer between 0 and 1000."});
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.focusWidget(), rig.Ctl(IDC_BREZ_PERIOD));
    rig.Type(IDC_BREZ_PERIOD, "20");
    rig.Type(IDC_BAK_PARAM, "33");
    rig.Click(IDOK_);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.Ctl().iBrezPeriod, 20);
    QCOMPARE(dlg.Ctl().dBakNagrevParam, 33.0);
}

void MainDlgTest::TicksAgainstTheSimulatedColumnFillTheWindow() {
    Rig rig(SimulatedColumn());
    MainDlg& dlg = *rig.dlg;
    Controller& ctl = dlg.Ctl();
    dlg.SetMonitorPeriod(20);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QString before = rig.Ctl<QLineEdit>(IDC_CUR_TBAK)->text();

    // The heater at a fixed 40 %, so the window shows a commanded power.
    rig.Choose(IDC_BAK_MODE, 1);
    rig.Type(IDC_BAK_PARAM, "40");
    rig.Click(IDC_BAK_ENABLE);
    rig.Click(IDC_MONITOR);
    QTRY_VERIFY_WITH_TIMEOUT(ctl.NumCycles >= 3, 10000);
    QVERIFY(rig.messages.isEmpty());
    QVERIFY(rig.Ctl<QLabel>(IDC_STATUS)->text().startsWith("NumCycles="));

    // The window shows the state of the last cycle.
    QVERIFY(rig.Ctl<QLineEdit>(IDC_CUR_TBAK)->text() != before);
    QCOMPARE(rig.Ctl<QLineEdit>(IDC_CUR_TBAK)->text(),
             QString::fromStdString(CFormat("%6.2f", ctl.DispTBak)));
    QCOMPARE(rig.Ctl<QLineEdit>(IDC_CUR_TDEF)->text(),
             QString::fromStdString(CFormat("%6.2f", ctl.DispTDef)));
    QCOMPARE(rig.Ctl<QLineEdit>(IDC_TEMP2)->text(),
             QString::fromStdString(CFormat("%6.2f", ctl.Temp.Temp[2] * 0.0625)));
    QCOMPARE(rig.Ctl<QLineEdit>(IDC_CUR_BAKPOW)->text(), QString(" 40"));
    // Read by the ticks, the fields no longer look unmeasured.
    for (int id : {IDC_CUR_BAKPOW, IDC_CUR_PBAK, IDC_CUR_TBAK}) {
        const QPalette pal = rig.Ctl<QLineEdit>(id)->palette();
        QVERIFY(pal.color(QPalette::Active, QPalette::Text) !=
                pal.color(QPalette::Disabled, QPalette::Text));
    }
    const int lamps[] = {ctl.TBak >= ctl.dBakTMax, ctl.TDef >= ctl.dSlivTDefMax,
                         ctl.TCol >= ctl.dSlivTColMax};
    for (int i = 0; i < 3; ++i) {
        Lamp* lamp = rig.Ctl<Lamp>(IDC_LAMP_TBAK + i);
        QCOMPARE(lamp->State(), lamps[i]);
        QCOMPARE(LampColour(lamp), lamps[i] ? QColor(255, 0, 0) : QColor(0, 255, 0));
        QCOMPARE(AccDescription(lamp), lamps[i] ? QString("авария") : QString("норма"));
    }

    // A modal dialog does not hold the cycle up.
    const int cycles = ctl.NumCycles;
    bool aboutSeen = false;
    QTimer::singleShot(0, [&] {
        QWidget* about = QApplication::activeModalWidget();
        QVERIFY(about);
        QCOMPARE(about->windowTitle(), QString("About KR52"));
        QVERIFY(!about->findChildren<QLabel*>().isEmpty());
        bool version = false;
        for (QLabel* l : about->findChildren<QLabel*>()) version |= l->text() == "KR52 Version 1.0";
        QVERIFY(version);
        QTRY_VERIFY_WITH_TIMEOUT(ctl.NumCycles >= cycles + 3, 10000);
        aboutSeen = true;
        QTest::mouseClick(about->findChild<QPushButton*>(), Qt::LeftButton);
    });
    dlg.OnAbout();
    QVERIFY(aboutSeen);

    rig.Click(IDC_MONITOR);
    for (int id : {IDC_LAMP_TBAK, IDC_LAMP_TDEF, IDC_LAMP_TCOL})
        QCOMPARE(rig.Ctl<Lamp>(id)->State(), -1);
}

void MainDlgTest::SaveFileDialogAsksAsTheLogWants() {
    Rig rig;
    SaveFileRequest request;
    request.Title = "Запись данных в текстовый файл";
    request.Filter = "Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*||";
    request.DefaultExt = "txt";
    request.ProposedName = "DataLog.txt";
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(fd);
        QCOMPARE(fd->windowTitle(), QString("Запись данных в текстовый файл"));
        QCOMPARE(fd->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(fd->nameFilters(), (QStringList{"Текстовые файлы (*.txt)", "Все файлы (*.*)"}));
        QCOMPARE(fd->defaultSuffix(), QString("txt"));
        QVERIFY(!fd->testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(QFileInfo(fd->selectedFiles().value(0)).fileName(), QString("DataLog.txt"));
        seen = true;
        fd->reject();
    });
    std::string path = "unchanged";
    QVERIFY(!rig.dlg->AskSaveFile(request, path));
    QVERIFY(seen);
    QCOMPARE(path, std::string("unchanged"));
}

void MainDlgTest::DataLogFailureIsANonModalNotice() {
    Rig rig;
    rig.dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.dlg.get()));
    rig.dlg->DataLogWriteFailed("/full/disk/DataLog.txt");  // returns at once
    QMessageBox* notice = rig.dlg->findChild<QMessageBox*>();
    QVERIFY(notice);
    QTRY_VERIFY(notice->isVisible());
    QVERIFY(!notice->isModal());
    QCOMPARE(notice->text(), QString("Ошибка записи файла данных\n/full/disk/DataLog.txt"));
    QVERIFY(rig.messages.isEmpty());
}

// The alarm journal in a folder of its own, set before the window takes its path.
struct DataHome {
    DataHome() { qputenv("XDG_DATA_HOME", QFile::encodeName(data.path())); }
    QTemporaryDir data;
};

// The window with the scripted box.
struct AlarmRig : DataHome, Rig {
    AlarmRig() {
        line->SetResponder(box.AsResponder());
        box.Temp = TemperatureData{{70 * 16, 60 * 16, 50 * 16, 20 * 16}};
        dlg->SetMonitorPeriod(3600 * 1000);  // the test ticks by hand
    }
    void Tick() { dlg->Ctl().MonitorTick(kMonitorTimerId); }
    QStringList Journal() const {
        QFile f(data.filePath(QStringLiteral("KR7052/KR52/alarms.txt")));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    FakeKr7052 box;
};

// An over-temperature: the alarm line names it and its state, the lamp's caption says it, the
// box beeps, the journal file and window get every event; acknowledging and the condition's end
// clear it.
void MainDlgTest::AlarmLineLatchesAcknowledgesAndJournals() {
    AlarmRig rig;
    MainDlg& dlg = *rig.dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    AlarmPanel* line = dlg.AlarmLine();
    QVERIFY(line);
    QCOMPARE(line->Summary()->text(), QString("Аварий нет"));
    QVERIFY(!line->AckButton()->isEnabled());
    QCOMPARE(AccName(line->AckButton()), QString("Квитировать"));
    QCOMPARE(AccName(line->BeepBox()), QString("Звуковой сигнал"));
    QVERIFY(line->BeepBox()->isChecked());
    // Just above the group "Мониторинг".
    QWidget* monitor = dlg.findChild<QGroupBox*>(QStringLiteral("grpMonitor"));
    QVERIFY(line->geometry().bottom() < monitor->geometry().top());

    rig.Click(IDC_MONITOR);
    rig.Tick();
    rig.box.Temp.Temp[0] = 78.75 * 16;
    rig.Tick();
    QCOMPARE(rig.box.BeepCount, 1);
    QCOMPARE(line->Summary()->accessibleDescription(), QString("Тдеф 78.75 >= 78.60 (активна)"));
    // Shown whole: the reading, and its state on a line of its own where one line is too narrow.
    QCOMPARE(line->Summary()->text().replace('\n', ' '), QString("Тдеф 78.75 >= 78.60 (активна)"));
    QVERIFY(line->Summary()->height() >= line->Summary()->sizeHint().height());
    QVERIFY(line->AckButton()->isEnabled());
    QLabel* caption = dlg.findChild<QLabel*>(QStringLiteral("lblLampTDef"));
    QCOMPARE(caption->accessibleDescription(), QString("авария: активна"));
    QCOMPARE(LampColour(rig.Ctl<Lamp>(IDC_LAMP_TDEF)), QColor(255, 0, 0));
    QTRY_COMPARE(rig.Journal().size(), 1);  // written by the journal's own thread
    QVERIFY2(rig.Journal()[0].endsWith(" ALARM TDef Тдеф 78.75 >= 78.60"),
             qPrintable(rig.Journal()[0]));

    rig.box.Temp.Temp[0] = 70 * 16;
    for (int i = 0; i < 6; ++i) rig.Tick();
    QCOMPARE(LampColour(rig.Ctl<Lamp>(IDC_LAMP_TDEF)), QColor(0, 255, 0));
    QCOMPARE(line->Summary()->accessibleDescription(),
             QString("Тдеф 78.75 >= 78.60 (прошла, не квитирована)"));
    QTest::mouseClick(line->Summary(), Qt::LeftButton);
    AlarmJournalDlg* journal = dlg.AlarmJournalWindow();
    QVERIFY(journal);
    QTRY_VERIFY(journal->isVisible());
    QCOMPARE(journal->Table()->rowCount(), 1);

    QTest::mouseClick(line->AckButton(), Qt::LeftButton);
    QCOMPARE(line->Summary()->text(), QString("Аварий нет"));
    QVERIFY(!line->AckButton()->isEnabled());
    QCOMPARE(caption->accessibleDescription(), QString());
    QCOMPARE(journal->Table()->rowCount(), 3);
    QCOMPARE(journal->Table()->item(1, 1)->text(), QString("Квитирована"));
    QCOMPARE(journal->Table()->item(2, 1)->text(), QString("Снята"));
    QTRY_COMPARE(rig.Journal().size(), 3);
    const int beeps = rig.box.BeepCount;
    for (int i = 0; i < 20; ++i) rig.Tick();
    QCOMPARE(rig.box.BeepCount, beeps);
}

void MainDlgTest::BeepCheckBoxSilencesTheBoxAndIsStored() {
    AlarmRig rig;
    MainDlg& dlg = *rig.dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTest::mouseClick(dlg.AlarmLine()->BeepBox(), Qt::LeftButton);
    QVERIFY(!dlg.AlarmLine()->BeepBox()->isChecked());
    QCOMPARE(rig.profile.GetProfileInt("Alarms", "bBeep", -1), 0);
    QCOMPARE(rig.profile.GetProfileInt("Alarms", "iBeepPeriod", -1), 9);
    rig.Click(IDC_MONITOR);
    rig.box.Temp.Temp[2] = 99 * 16;  // the tank
    for (int i = 0; i < 12; ++i) rig.Tick();
    QCOMPARE(rig.box.BeepCount, 0);
    QVERIFY(dlg.AlarmLine()->Summary()->accessibleDescription().startsWith("Тбака 99.00 >= 98.00"));
}

void MainDlgTest::ContextMenuOpensTheAlarmJournal() {
    AlarmRig rig;
    MainDlg& dlg = *rig.dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QStringList entries;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        for (QAction* a : menu->actions()) {
            entries << a->text();
            if (a->text() == "Журнал аварий...") menu->setActiveAction(a);
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&dlg, &event);
    QVERIFY2(entries.contains("Журнал аварий..."), qPrintable(entries.join(", ")));
    QVERIFY(dlg.AlarmJournalWindow());
    QTRY_VERIFY(dlg.AlarmJournalWindow()->isVisible());
    QCOMPARE(dlg.AlarmJournalWindow()->windowTitle(), QString("Журнал аварий"));

    // The same in plain sight: the menu bar.
    dlg.AlarmJournalWindow()->close();
    auto* bar = dlg.findChild<QMenuBar*>();
    QVERIFY(bar);
    QStringList menus;
    QAction* journal = nullptr;
    QAction* mqtt = nullptr;
    for (QAction* m : bar->actions()) {
        menus << m->text();
        for (QAction* a : m->menu()->actions()) {
            if (a->text() == "Журнал аварий...") journal = a;
            if (a->text() == "MQTT...") mqtt = a;
        }
    }
    QCOMPARE(menus, (QStringList{"&Вид", "&Настройки", "&Справка"}));
    QVERIFY(journal && mqtt);
    journal->trigger();
    QTRY_VERIFY(dlg.AlarmJournalWindow()->isVisible());
    // "MQTT..." opens its dialog.
    QString title;
    QTimer::singleShot(0, [&] {
        QWidget* w = QApplication::activeModalWidget();
        QVERIFY(w);
        title = w->windowTitle();
        w->close();
    });
    mqtt->trigger();
    QVERIFY(!title.isEmpty());
    // Above the groups, not over them.
    QVERIFY(bar->geometry().bottom() < dlg.findChild<QGroupBox*>("grpMonitor")->geometry().top());
}

namespace {

// The window on the scripted box, ticked by hand, shown and active so that the focus and the
// keys behave as a user's.
struct TypingRig : Rig {
    TypingRig() {
        line->SetResponder(box.AsResponder());
        box.Temp = TemperatureData{{78 * 16, 94 * 16, 80 * 16, 20 * 16}};
        dlg->SetMonitorPeriod(3600 * 1000);
        dlg->show();
        dlg->activateWindow();
    }
    void Tick() { dlg->Ctl().MonitorTick(kMonitorTimerId); }
    FakeKr7052 box;
};

double ParamOf(Controller& c, int id) {
    return id == IDC_BAK_PARAM ? c.dBakNagrevParam : c.dSlivParam;
}

}  // namespace

void MainDlgTest::TypingWhileMonitoringWaitsForTheEditsEnd_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("finish");
    QTest::addColumn<QString>("shownAfter");
    // Every field a user can type in while monitoring runs (checked below), in every mode.
    QTest::newRow("heater power, integer") << int(IDC_BAK_PARAM) << 1 << "40"
                                           << "65"
                                           << "Enter"
                                           << " 65";
    QTest::newRow("pressure, real") << int(IDC_BAK_PARAM) << 2 << "1580"
                                    << "1600"
                                    << "Tab"
                                    << "1600.00";
    QTest::newRow("tank temperature") << int(IDC_BAK_PARAM) << 3 << "95"
                                      << "96.5"
                                      << "click"
                                      << " 96.50";
    QTest::newRow("valve opening, integer") << int(IDC_SLIV_PARAM) << 1 << "100"
                                            << "30"
                                            << "Tab"
                                            << " 30";
    QTest::newRow("Тдеф") << int(IDC_SLIV_PARAM) << 2 << "78.4"
                          << "79.5"
                          << "Enter"
                          << " 79.50";
    QTest::newRow("Ткол") << int(IDC_SLIV_PARAM) << 3 << "80.2"
                          << "80.35"
                          << "click"
                          << " 80.35";
    QTest::newRow("Ткол-Тдеф") << int(IDC_SLIV_PARAM) << 4 << "2"
                               << "1.25"
                               << "Enter"
                               << "  1.25";
    QTest::newRow("info line (not read)") << int(IDC_INFO) << 3 << "95"
                                          << "abc"
                                          << "Tab"
                                          << "";
}

// Keys a person's pace apart, two ticks between each: the field keeps exactly what was typed,
// and the ticks regulate with the value from before the edit until it is finished.
void MainDlgTest::TypingWhileMonitoringWaitsForTheEditsEnd() {
    QFETCH(int, field);
    QFETCH(int, mode);
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, finish);
    QFETCH(QString, shownAfter);
    TypingRig rig;
    MainDlg& dlg = *rig.dlg;
    Controller& c = dlg.Ctl();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    const bool heater = field != IDC_SLIV_PARAM;
    rig.Choose(heater ? IDC_BAK_MODE : IDC_SLIV_MODE, mode);
    rig.Type(heater ? IDC_BAK_PARAM : IDC_SLIV_PARAM, before);
    rig.Click(heater ? IDC_BAK_ENABLE : IDC_SLIV_ENABLE);
    rig.Click(IDC_MONITOR);
    rig.Tick();
    QVERIFY(rig.Ctl<QLabel>(IDC_STATUS)->text().startsWith("NumCycles="));

    // The table holds every field that can be typed in now.
    QSet<int> typeable;
    for (int id = 1000; id < 1100; ++id) {
        auto* e = qobject_cast<QLineEdit*>(dlg.Control(id));
        if (e && e->isEnabled() && !e->isReadOnly()) typeable << id;
    }
    QCOMPARE(typeable, (QSet<int>{IDC_INFO, heater ? IDC_BAK_PARAM : IDC_SLIV_PARAM}));

    const double taken = ParamOf(c, heater ? IDC_BAK_PARAM : IDC_SLIV_PARAM);
    const int channel = heater ? c.VirtPBak_PowNum : c.Virt_SlivClapPowNum;
    const int sentBefore = rig.box.Power.Power[channel];
    QLineEdit* e = rig.Ctl<QLineEdit>(field);
    e->setFocus();
    e->selectAll();
    for (int i = 0; i < typed.size(); ++i) {
        QTest::keyClick(e, typed[i].toLatin1());
        rig.Tick();
        rig.Tick();
        QCOMPARE(e->text(), typed.left(i + 1));
        QCOMPARE(e->cursorPosition(), i + 1);
        QVERIFY(dlg.Editing(field));
        QCOMPARE(ParamOf(c, heater ? IDC_BAK_PARAM : IDC_SLIV_PARAM), taken);
        if (mode == 1) QCOMPARE(int(rig.box.Power.Power[channel]), sentBefore);  // 100 % or 40 %
        QVERIFY(rig.Ctl<QLabel>(IDC_STATUS)->text().startsWith("NumCycles="));
    }

    if (finish == "Enter") QTest::keyClick(e, Qt::Key_Return);
    if (finish == "Tab") QTest::keyClick(e, Qt::Key_Tab);
    if (finish == "click") rig.Click(IDC_RESTART);
    QVERIFY(!dlg.Editing(field));
    QVERIFY(rig.messages.isEmpty());
    QVERIFY(dlg.SaveNote()->text().isEmpty());  // the Enter that ended the edit stored nothing
    rig.Tick();
    if (field == IDC_INFO) {
        QCOMPARE(ParamOf(c, IDC_BAK_PARAM), taken);
        QCOMPARE(e->text(), QString::fromStdString(c.InfoText));
        return;
    }
    QCOMPARE(ParamOf(c, field), typed.toDouble());
    QCOMPARE(e->text(), shownAfter);
    if (mode == 1 && heater) QCOMPARE(int(rig.box.Power.Power[channel]), typed.toInt());
}

// The focus in another window finishes nothing; Esc puts the text from before back; a refused
// text prompts and leaves the field in its edit, the ticks going on with the old value.
void MainDlgTest::EditEndsOnlyInItsWindowAndEscUndoesIt() {
    TypingRig rig;
    MainDlg& dlg = *rig.dlg;
    Controller& c = dlg.Ctl();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    rig.Choose(IDC_BAK_MODE, 2);
    rig.Type(IDC_BAK_PARAM, "1580");
    rig.Click(IDC_MONITOR);
    rig.Tick();
    QLineEdit* e = rig.Ctl<QLineEdit>(IDC_BAK_PARAM);
    QCOMPARE(e->text(), QString("1580.00"));
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, "16");
    rig.Tick();

    // An alarm notice, the chart, a question: another window takes the focus.
    QWidget other;
    other.setWindowTitle("other");
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    rig.Tick();
    QVERIFY(dlg.Editing(IDC_BAK_PARAM));
    QCOMPARE(e->text(), QString("16"));
    QCOMPARE(c.dBakNagrevParam, 1580.0);
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    QCOMPARE(dlg.focusWidget(), e);
    QTest::keyClicks(e, "00");
    rig.Tick();
    QCOMPARE(e->text(), QString("1600"));

    // Esc: the text from before, the window stays open.
    QTest::keyClick(e, Qt::Key_Escape);
    QVERIFY(dlg.isVisible());
    QVERIFY(dlg.CloseNote()->text().isEmpty());
    QVERIFY(!dlg.Editing(IDC_BAK_PARAM));
    QCOMPARE(e->text(), QString("1580.00"));
    rig.Tick();
    QCOMPARE(c.dBakNagrevParam, 1580.0);

    // A text the window cannot hold: the prompt, the edit stays, the ticks go on.
    e->selectAll();
    QTest::keyClicks(e, "1e999");
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(rig.messages, QStringList{"Please enter a number."});
    QVERIFY(dlg.Editing(IDC_BAK_PARAM));
    rig.Tick();
    QVERIFY(rig.Ctl<QLabel>(IDC_STATUS)->text().startsWith("NumCycles="));
    QCOMPARE(c.dBakNagrevParam, 1580.0);
    QCOMPARE(e->text(), QString("1e999"));
    // The same refused by leaving the field: said once the focus has moved.
    rig.Click(IDC_RESTART);
    QTRY_COMPARE(rig.messages.size(), 2);
    QCOMPARE(dlg.focusWidget(), e);
    QVERIFY(dlg.Editing(IDC_BAK_PARAM));
    e->selectAll();
    QTest::keyClicks(e, "1600");
    QTest::keyClick(e, Qt::Key_Tab);
    QCOMPARE(c.dBakNagrevParam, 1600.0);
    QCOMPARE(rig.messages.size(), 2);
}

// A setpoint typed on a running loop: the regulator keeps the one it took when the loop was
// switched on, the window says so beside the field, and "применить" hands the new one over with
// the output where it was and nothing sent in between.
void MainDlgTest::SetpointChangeIsShownAndAppliedWithoutABump() {
    TypingRig rig;
    MainDlg& dlg = *rig.dlg;
    Controller& c = dlg.Ctl();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // A P/I regulator on the tank at 94 degrees, 95 wanted.
    c.TBak_Pid.K_Prop = 2.0;
    c.TBak_Pid.K_Int = 0.1;
    c.TBak_Pid.K_Dif = 0.0;
    rig.Choose(IDC_BAK_MODE, 3);
    rig.Type(IDC_BAK_PARAM, "95");
    rig.Click(IDC_BAK_ENABLE);
    rig.Click(IDC_MONITOR);
    QLabel* note = dlg.InForceNote(Loop::Heater);
    for (int i = 0; i < 5; ++i) rig.Tick();
    QVERIFY(!note->isVisible());
    QVERIFY(!dlg.InForceNote(Loop::DrawOff)->isVisible());

    QLineEdit* e = rig.Ctl<QLineEdit>(IDC_BAK_PARAM);
    e->setFocus();
    e->selectAll();
    QTest::keyClicks(e, "96");
    QTest::keyClick(e, Qt::Key_Return);
    QCOMPARE(c.dBakNagrevParam, 96.0);
    QVERIFY(note->isVisible());
    QCOMPARE(note->accessibleName(), QString("в работе: 95.00 — применить"));
    QVERIFY(note->text().contains("<a href="));
    rig.Tick();
    QCOMPARE(c.TBak_Pid.SeVal, 95.0);
    QCOMPARE(c.PidBakLog.SeVal, 95.0);
    QVERIFY(note->isVisible());

    // Back to the setpoint in force: no note; a new one again, then applied.
    rig.Type(IDC_BAK_PARAM, "95");
    QTest::keyClick(e, Qt::Key_Return);
    QVERIFY(!note->isVisible());
    rig.Type(IDC_BAK_PARAM, "96");
    QTest::keyClick(e, Qt::Key_Return);
    QVERIFY(note->isVisible());
    rig.Tick();
    const double before = c.PidBakLog.Res;
    const int sent = rig.box.Power.Power[c.VirtPBak_PowNum];
    QVERIFY(before > 5.0 && before < 95.0);  // not at a limit
    const std::size_t requests = rig.box.Requests.size();
    emit note->linkActivated(QStringLiteral("apply"));
    QCOMPARE(rig.box.Requests.size(), requests);  // nothing sent
    QCOMPARE(c.TBak_Pid.SeVal, 96.0);
    QVERIFY(!note->isVisible());
    rig.Tick();
    QCOMPARE(c.PidBakLog.SeVal, 96.0);
    QVERIFY2(std::abs(c.PidBakLog.Res - before) < 1e-9,
             qPrintable(QString("%1 after %2").arg(c.PidBakLog.Res).arg(before)));
    QCOMPARE(int(rig.box.Power.Power[c.VirtPBak_PowNum]), sent);
    // From there the integral works on the new difference.
    rig.Tick();
    QVERIFY(c.PidBakLog.Res > before);

    // Off: no regulator in force, no note.
    rig.Type(IDC_BAK_PARAM, "97");
    QTest::keyClick(e, Qt::Key_Return);
    QVERIFY(note->isVisible());
    rig.Click(IDC_BAK_ENABLE);
    QVERIFY(!note->isVisible());
}

void MainDlgTest::MfcFiltersBecomeNameFilters_data() {
    QTest::addColumn<QString>("mfc");
    QTest::addColumn<QStringList>("qt");
    QTest::newRow("log") << "Текстовые файлы (*.txt)|*.txt|Все файлы (*.*)|*.*||"
                         << QStringList{"Текстовые файлы (*.txt)", "Все файлы (*.*)"};
    QTest::newRow("bare name") << "Logs|*.log;*.txt||" << QStringList{"Logs (*.log *.txt)"};
    QTest::newRow("empty") << "" << QStringList{};
}

void MainDlgTest::MfcFiltersBecomeNameFilters() {
    QFETCH(QString, mfc);
    QFETCH(QStringList, qt);
    QCOMPARE(MainDlg::NameFiltersFromMfc(mfc.toStdString()), qt);
}

QTEST_MAIN(MainDlgTest)
#include "MainDlgTest.moc"
