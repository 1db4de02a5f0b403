// The coefficients dialog and the live-values window.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <cstring>

#include "DialogTestSupport.h"
#include "controller/Controller.h"
#include "settings/CNumber.h"
#include "settings/ProfileStore.h"
#include "ui/Dial_PidCoeff.h"
#include "ui/Dial_PidShow.h"

namespace {
const char* const kNoPid = "Нет ПИД в этом режиме";

PidData Sample() {
    PidData p;
    p.SeVal = 61.5;
    p.OldVal = 2.25;
    p.Int = 7.75;
    p.K_Prop = 12.0;
    p.K_Int = 0.1;
    p.K_Dif = 1000.0;
    p.dHLim = 200.0;
    p.dLowLim = -200.0;
    p.dOutHLim = 100.0;
    p.dOutLLim = 0.0;
    p.bOutInverse = 0;
    return p;
}

bool Same(const PidData& a, const PidData& b) {
    return a.SeVal == b.SeVal && a.OldVal == b.OldVal && a.Int == b.Int && a.K_Prop == b.K_Prop &&
           a.K_Int == b.K_Int && a.K_Dif == b.K_Dif && a.dHLim == b.dHLim &&
           a.dLowLim == b.dLowLim && a.dOutHLim == b.dOutHLim && a.dOutLLim == b.dOutLLim &&
           a.bOutInverse == b.bOutInverse && a.bAntiWindup == b.bAntiWindup &&
           a.dFilterT == b.dFilterT;
}

QLineEdit* Edit(QWidget* d, const char* caption) {
    return Field<QLineEdit>(d, QString::fromUtf8(caption));
}
void ClickOk(QWidget* d) { d->findChild<QPushButton*>("okButton")->click(); }
}  // namespace

class PidDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void ButtonsPickTheRegulatorOfTheMode_data();
    void ButtonsPickTheRegulatorOfTheMode();
    void ShowsTheSettingsAndTheTitle();
    void RefusesAndKeepsTheDialogOpen_data();
    void RefusesAndKeepsTheDialogOpen();
    void OkCopiesTheEightSettingsUnchecked();
    void CancelKeepsTheRegulator();
    void LiveValuesOfAStep();
    void LiveValuesStandBesideTheMainWindow_data();
    void LiveValuesStandBesideTheMainWindow();
};

void PidDialogsTest::ButtonsPickTheRegulatorOfTheMode_data() {
    QTest::addColumn<bool>("clap");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("title");  // empty: no regulator in this mode
    QTest::addColumn<int>("which");      // 0 PBak_Pid, 1 TBak_Pid, 2 TClapan_Pid
    QTest::newRow("draw-off 0") << true << 0 << QString() << -1;
    QTest::newRow("draw-off 1") << true << 1 << QString() << -1;
    QTest::newRow("draw-off 2") << true << 2 << "ПИД стабилизации отбора" << 2;
    QTest::newRow("draw-off 4") << true << 4 << "ПИД стабилизации отбора" << 2;
    QTest::newRow("heater 0") << false << 0 << QString() << -1;
    QTest::newRow("heater 1") << false << 1 << QString() << -1;
    QTest::newRow("heater 2") << false << 2 << "ПИД давления бака" << 0;
    QTest::newRow("heater 3") << false << 3 << "ПИД температуры бака" << 1;
}

// The main window's two buttons: a message for a mode without regulator, else the dialog on the
// mode's regulator; the value entered there lands in that regulator and no other.
void PidDialogsTest::ButtonsPickTheRegulatorOfTheMode() {
    QFETCH(bool, clap);
    QFETCH(int, mode);
    QFETCH(QString, title);
    QFETCH(int, which);
    MemoryProfileStore profile;
    QuietView view;
    Controller c(profile, nullptr, &view);
    (clap ? c.SlivMode : c.BakMode) = mode;
    c.UpdateData(false);
    MessageRecorder messages;
    auto press = [&] {
        if (clap)
            Dial_PidCoeff::OnPidClapParams(c, nullptr);
        else
            Dial_PidCoeff::OnPidBakParams(c, nullptr);
    };
    if (title.isEmpty()) {
        press();
        QCOMPARE(messages.texts, QStringList{QString::fromUtf8(kNoPid)});
        return;
    }
    WithModal(press, [&](QWidget* d) {
        QCOMPARE(d->windowTitle(), title);
        Edit(d, "Пропорциональный коэффициент")->setText("42");
        ClickOk(d);
    });
    QVERIFY(messages.texts.isEmpty());
    const PidData* pids[3] = {&c.PBak_Pid, &c.TBak_Pid, &c.TClapan_Pid};
    for (int i = 0; i < 3; ++i) QCOMPARE(pids[i]->K_Prop, i == which ? 42.0 : 10.0);
}

void PidDialogsTest::ShowsTheSettingsAndTheTitle() {
    PidData p = Sample();
    p.K_Int = 1.0 / 3.0;
    p.dLowLim = -2.5e-7;
    p.bOutInverse = 5;
    Dial_PidCoeff d(p, "ПИД давления бака");
    QCOMPARE(d.windowTitle(), QString("ПИД давления бака"));
    QCOMPARE(Edit(&d, "Пропорциональный коэффициент")->text(), QString("12"));
    QCOMPARE(Edit(&d, "Интегральный коэффициент")->text(), QString("0.333333333333333"));
    QCOMPARE(Edit(&d, "Дифференциальный коэффициент")->text(), QString("1000"));
    QCOMPARE(Edit(&d, "Верхнее ограничение сигналов")->text(), QString("200"));
    QCOMPARE(Edit(&d, "Нижнее ограничение сигналов")->text(), QString("-2.5e-07"));
    QCOMPARE(Edit(&d, "Верхнее  ограничение выхода")->text(), QString("100"));
    QCOMPARE(Edit(&d, "Нижнее  ограничение выхода")->text(), QString("0"));
    QCOMPARE(Edit(&d, "Фильтр измерения, тактов")->text(), QString("0"));
    QVERIFY(Field<QCheckBox>(&d, "Инверсия выхода")->isChecked());
    QVERIFY(!Field<QCheckBox>(&d, "Без накопления интеграла на пределе")->isChecked());
    // Template order is the keyboard's order.
    QCOMPARE(
        TabOrder(&d, Edit(&d, "Пропорциональный коэффициент")),
        (QStringList{"Пропорциональный коэффициент", "Интегральный коэффициент",
                     "Дифференциальный коэффициент", "Фильтр измерения, тактов",
                     "Верхнее ограничение сигналов", "Нижнее ограничение сигналов",
                     "Верхнее  ограничение выхода", "Нижнее  ограничение выхода", "Инверсия выхода",
                     "Без накопления интеграла на пределе", "OK", "Cancel"}));
}

void PidDialogsTest::RefusesAndKeepsTheDialogOpen_data() {
    QTest::addColumn<QStringList>("entries");  // caption=text pairs
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("prompt");
    const QString num = "Please enter a number.";
    QTest::newRow("output 150") << QStringList{"Верхнее  ограничение выхода=150"}
                                << "Верхнее  ограничение выхода"
                                << "Please enter a number between 0 and 100.";
    QTest::newRow("output -0.5") << QStringList{"Нижнее  ограничение выхода=-0.5"}
                                 << "Нижнее  ограничение выхода"
                                 << "Please enter a number between 0 and 100.";
    QTest::newRow("signal 1000.5")
        << QStringList{"Верхнее ограничение сигналов=1000.5"} << "Верхнее ограничение сигналов"
        << "Please enter a number between -1000 and 1000.";
    QTest::newRow("comma") << QStringList{"Интегральный коэффициент=0,5"}
                           << "Интегральный коэффициент" << num;
    QTest::newRow("empty") << QStringList{"Пропорциональный коэффициент="}
                           << "Пропорциональный коэффициент" << num;
    QTest::newRow("trailing text")
        << QStringList{"Дифференциальный коэффициент=5 x"} << "Дифференциальный коэффициент" << num;
    QTest::newRow("infinity") << QStringList{"Дифференциальный коэффициент=inf"}
                              << "Дифференциальный коэффициент" << num;
    // The first field in exchange order is the one reported.
    QTest::newRow("filter -1") << QStringList{"Фильтр измерения, тактов=-1"}
                               << "Фильтр измерения, тактов"
                               << "Please enter a number between 0 and 3600.";
    QTest::newRow("order") << QStringList{"Интегральный коэффициент=x",
                                          "Дифференциальный коэффициент=x",
                                          "Нижнее ограничение сигналов=-2000",
                                          "Верхнее  ограничение выхода=101"}
                           << "Верхнее  ограничение выхода"
                           << "Please enter a number between 0 and 100.";
    QTest::newRow("order, coefficients")
        << QStringList{"Интегральный коэффициент=x", "Дифференциальный коэффициент=x",
                       "Пропорциональный коэффициент= 3 "}
        << "Дифференциальный коэффициент" << num;
}

void PidDialogsTest::RefusesAndKeepsTheDialogOpen() {
    QFETCH(QStringList, entries);
    QFETCH(QString, failing);
    QFETCH(QString, prompt);
    const PidData before = Sample();
    PidData p = before;
    Dial_PidCoeff d(p, "t");
    d.show();
    for (const QString& e : entries) {
        const QStringList kv = e.split('=');
        Field<QLineEdit>(&d, kv[0])->setText(kv[1]);
    }
    MessageRecorder messages;
    ClickOk(&d);
    QCOMPARE(messages.texts, QStringList{prompt});
    QVERIFY(d.isVisible());
    QCOMPARE(d.focusWidget(), Field<QLineEdit>(&d, failing));
    QVERIFY(Same(p, before));
}

// Blanks around a number pass; nothing checks a lower limit against its upper one; the running
// values stay as they were.
void PidDialogsTest::OkCopiesTheEightSettingsUnchecked() {
    PidData p = Sample();
    Dial_PidCoeff d(p, "t");
    d.show();
    Edit(&d, "Пропорциональный коэффициент")->setText(" 2.5 ");
    Edit(&d, "Интегральный коэффициент")->setText("1e-3");
    Edit(&d, "Дифференциальный коэффициент")->setText("-40");
    Edit(&d, "Верхнее ограничение сигналов")->setText("100");
    Edit(&d, "Нижнее ограничение сигналов")->setText("500");
    Edit(&d, "Верхнее  ограничение выхода")->setText("80");
    Edit(&d, "Нижнее  ограничение выхода")->setText("+90");
    Edit(&d, "Фильтр измерения, тактов")->setText("9.5");
    Field<QCheckBox>(&d, "Инверсия выхода")->setChecked(true);
    Field<QCheckBox>(&d, "Без накопления интеграла на пределе")->setChecked(true);
    MessageRecorder messages;
    ClickOk(&d);
    QVERIFY(messages.texts.isEmpty());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(p.K_Prop, 2.5);
    QCOMPARE(p.K_Int, 0.001);
    QCOMPARE(p.K_Dif, -40.0);
    QCOMPARE(p.dHLim, 100.0);
    QCOMPARE(p.dLowLim, 500.0);
    QCOMPARE(p.dOutHLim, 80.0);
    QCOMPARE(p.dOutLLim, 90.0);
    QCOMPARE(p.bOutInverse, 1);
    QCOMPARE(p.bAntiWindup, 1);
    QCOMPARE(p.dFilterT, 9.5);
    QCOMPARE(p.SeVal, 61.5);
    QCOMPARE(p.OldVal, 2.25);
    QCOMPARE(p.Int, 7.75);
}

void PidDialogsTest::CancelKeepsTheRegulator() {
    const PidData before = Sample();
    PidData p = before;
    Dial_PidCoeff d(p, "t");
    d.show();
    Edit(&d, "Пропорциональный коэффициент")->setText("99");
    Edit(&d, "Верхнее  ограничение выхода")->setText("50");
    Edit(&d, "Фильтр измерения, тактов")->setText("20");
    Field<QCheckBox>(&d, "Инверсия выхода")->setChecked(true);
    Field<QCheckBox>(&d, "Без накопления интеграла на пределе")->setChecked(true);
    d.findChild<QPushButton*>("cancelButton")->click();
    QCOMPARE(d.result(), int(QDialog::Rejected));
    QVERIFY(Same(p, before));
    d.show();
    d.close();  // the close box
    QVERIFY(Same(p, before));
}

void PidDialogsTest::LiveValuesOfAStep() {
    Dial_PidShow show;
    QCOMPARE(show.windowTitle(), QString("Dialog"));
    QVERIFY(!show.isVisible());
    const char* captions[] = {"CurVal",   "OldVal",  "Уставка", "Разность",
                              "Проп Рез", "Инт Рез", "Диф Рез", "Выход"};
    for (const char* c : captions) {
        QLineEdit* e = Edit(&show, c);
        QVERIFY(e->isReadOnly());
        QVERIFY(e->text().isEmpty());
    }
    PidData p;
    ResetPid(p, 60.0);
    PidLog log;
    const double res = CalcPid(p, 56.0, log, &show);
    QCOMPARE(Edit(&show, "Разность")->text(), QString("    4.00"));
    QCOMPARE(Edit(&show, "OldVal")->text(), QString("    4.00"));
    QCOMPARE(Edit(&show, "CurVal")->text(), QString("   56.00"));
    QCOMPARE(Edit(&show, "Уставка")->text(), QString("   60.00"));
    QCOMPARE(Edit(&show, "Выход")->text(), QString::fromStdString(CFormat("%8.2f", res)));
    QCOMPARE(Edit(&show, "Проп Рез")->text(), QString::fromStdString(CFormat("%8.2f", log.Prop)));
    QCOMPARE(Edit(&show, "Инт Рез")->text(), QString::fromStdString(CFormat("%8.2f", p.Int)));
    QCOMPARE(Edit(&show, "Диф Рез")->text(), QString::fromStdString(CFormat("%8.2f", log.Dif)));
    // An inverted regulator shows the difference the other way round.
    p.bOutInverse = 1;
    CalcPid(p, 56.0, log, &show);
    QCOMPARE(Edit(&show, "Разность")->text(), QString("   -4.00"));
}

void PidDialogsTest::LiveValuesStandBesideTheMainWindow_data() {
    QTest::addColumn<QString>("where");  // of the main window on the screen
    QTest::addColumn<QString>("side");   // where the live values go
    QTest::newRow("left half") << "left"
                               << "right";
    QTest::newRow("right edge") << "right"
                                << "left";
    QTest::newRow("full width, top") << "wide"
                                     << "below";
}

void PidDialogsTest::LiveValuesStandBesideTheMainWindow() {
    QFETCH(QString, where);
    QFETCH(QString, side);
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget main;
    if (where == "wide") {
        main.resize(avail.width() - 40, avail.height() / 3);
        main.move(avail.topLeft());
    } else {
        main.resize(avail.width() / 3, avail.height() / 3);
        main.move(where == "left"
                      ? avail.topLeft()
                      : QPoint(avail.right() - main.frameGeometry().width(), avail.top()));
    }
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    Dial_PidShow show;
    show.PlaceBeside(&main);
    show.show();
    QVERIFY(QTest::qWaitForWindowExposed(&show));
    const QRect m = main.frameGeometry();
    const QRect s = show.frameGeometry();
    QVERIFY2(
        !m.intersects(s),
        qPrintable(QString("%1,%2 %3x%4").arg(s.x()).arg(s.y()).arg(s.width()).arg(s.height())));
    QVERIFY(avail.contains(s));
    if (side == "right") QVERIFY(s.left() > m.right());
    if (side == "left") QVERIFY(s.right() < m.left());
    if (side == "below") QVERIFY(s.top() > m.bottom());
}

QTEST_MAIN(PidDialogsTest)
#include "PidDialogsTest.moc"
