// The window "Программа", offscreen, over the simulated column on a virtual clock (the test
// steps the ticks itself): what refuses a start, a run through its first stage change, hold and
// resume with the valve closed meanwhile, and the end with both channels confirmed off.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>
#include <chrono>
#include <memory>

#include "program/ProgramRunner.h"
#include "program/ProgramStore.h"
#include "settings/ProfileStore.h"
#include "tests/support/SimBoxLine.h"
#include "trend/History.h"
#include "ui/ChartWindow.h"
#include "ui/MainDlg.h"
#include "ui/ProgramDlg.h"

class ProgramDlgTest : public QObject {
    Q_OBJECT
private slots:
    void StartIsRefusedWithTheReason_data();
    void StartIsRefusedWithTheReason();
    void RunHoldResumeAndEndWithTheChannelsConfirmedOff();
    void MonitoringSwitchedOffEndsItWithTheChannelsConfirmedOff();
};

namespace {

// Short stages on the hot simulated column: heat-up to a small rise, a loose stabilisation,
// then heads drawn with the valve fully open.
RunProgram Quick() {
    RunProgram p = DefaultProgram();
    p.Name = "быстрая";
    p.dValveMlMin = 60.0;  // 1.1 mL per open tick
    p.dSmoothS = 0.0;
    p.iBrezPeriod = 1;
    ProgramStage heat;
    heat.Kind = StageKind::HeatUp;
    heat.dHeater = 100;
    heat.dRiseK = 0.3;
    heat.dMaxMin = 120;
    ProgramStage stab;
    stab.Kind = StageKind::Stabilise;
    stab.dHeater = 60;
    stab.dBandK = 50;
    stab.dHoldMin = 600;  // left by "Следующий этап"
    stab.dMaxMin = 120;
    ProgramStage heads = stab;
    heads.Kind = StageKind::Heads;
    heads.dValve = 100;
    heads.dVolumeMl = 1000;
    heads.dAlcoholPct = 0;
    ProgramStage end;
    end.Kind = StageKind::End;
    p.Stages = {heat, stab, heads, end};
    return p;
}

struct Rig : SimBoxLine {
    Rig() : SimBoxLine(Config(SimStart::Hot)) {
        {
            ProfileTransaction tx(profile);
            WriteProgram(profile, Quick());
        }
        dlg = std::make_unique<MainDlg>(profile, hrd.get());
        dlg->SetMonitorPeriod(24 * 3600 * 1000);  // the test ticks
        dlg->SetSwitchOffTimeout(2000);
        // The records' time is the simulated line's clock.
        dlg->Ctl().ClockNow = [this] {
            return std::chrono::system_clock::time_point(std::chrono::seconds(1766362281)) +
                   std::chrono::milliseconds(static_cast<long long>(sim->NowMs()));
        };
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->OnProgram();
        w = dlg->ProgramWindow();
        w->Choice()->setCurrentIndex(w->Choice()->findText(QStringLiteral("быстрая")));
    }
    template <class W>
    W* Ctl(int id) const {
        return qobject_cast<W*>(dlg->Control(id));
    }
    // One tick of the window, then what it does between ticks (the program's step).
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            dlg->Ctl().MonitorTick(kMonitorTimerId);
            sim->AdvanceMs(kMonitorPeriodMs);
            QCoreApplication::processEvents();
        }
    }
    void Monitoring() {
        QTest::mouseClick(Ctl<QCheckBox>(IDC_MONITOR), Qt::LeftButton);
        Tick(3);
        QVERIFY(dlg->Ctl().bMonitoring);
    }
    ProgramRunner* Run() const { return dlg->Program(); }
    QStringList Marks() const {
        QStringList out;
        for (const TrendMark& m : dlg->Trend().Marks()) out << QString::fromStdString(m.Text);
        return out;
    }

    std::unique_ptr<MainDlg> dlg;
    ProgramDlg* w = nullptr;
};

}  // namespace

void ProgramDlgTest::StartIsRefusedWithTheReason_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("monitoring off") << "off"
                                    << "сначала включите мониторинг (Вкл)";
    QTest::newRow("no valve channel") << "channel"
                                      << "назначьте каналы нагревателя и клапана отбора";
    QTest::newRow("no such program") << "name"
                                     << "в профиле нет программы «нет такой»";
}

void ProgramDlgTest::StartIsRefusedWithTheReason() {
    QFETCH(QString, what);
    QFETCH(QString, reason);
    Rig r;
    QVERIFY(r.w && r.w->isVisible() && !r.w->isModal());
    QCOMPARE(r.w->windowTitle(), QStringLiteral("Программа"));
    // The profile's programs to choose from.
    QCOMPARE(r.w->Choice()->count(), 2);
    QCOMPARE(r.w->Choice()->itemText(1), QStringLiteral("быстрая"));
    if (what != "off") r.Monitoring();
    if (what == "channel") r.dlg->Ctl().Virt_SlivClapPowNum = -1;
    if (what == "name") {  // deleted since the list was read
        r.w->Choice()->clear();
        r.w->Choice()->addItem(QStringLiteral("нет такой"));
    }
    QTest::mouseClick(r.w->StartButton(), Qt::LeftButton);
    QCOMPARE(r.w->MessageLabel()->text(), QStringLiteral("Программа не запущена: ") + reason);
    QVERIFY(!r.Run() || !r.Run()->Active());
    QCOMPARE(r.w->StateLabel()->text(), QStringLiteral("не запущена"));
    QVERIFY(r.w->StartButton()->isEnabled());
    // Nothing was switched on, and the ticks do not start it either.
    r.Tick(5);
    QVERIFY(!r.Run() || !r.Run()->Active());
    QCOMPARE(r.dlg->Ctl().bBakEnable, 0);
    QCOMPARE(r.dlg->Ctl().bSlivEnable, 0);
}

void ProgramDlgTest::RunHoldResumeAndEndWithTheChannelsConfirmedOff() {
    Rig r;
    r.Monitoring();
    QVERIFY(!r.w->HoldButton()->isEnabled() && !r.w->EndButton()->isEnabled());
    QTest::mouseClick(r.w->StartButton(), Qt::LeftButton);
    QVERIFY2(r.Run() && r.Run()->Active(), qPrintable(r.w->MessageLabel()->text()));
    QCOMPARE(r.w->StateLabel()->text(), QStringLiteral("идёт: «быстрая»"));
    QCOMPARE(r.w->StageLabel()->text(), QStringLiteral("1 из 4 — нагрев"));
    QCOMPARE(r.w->ConditionLabel()->text(), QStringLiteral("TCol поднимется на 0.3 K"));
    QVERIFY(!r.w->StartButton()->isEnabled() && !r.w->Choice()->isEnabled());
    QCOMPARE(r.dlg->Ctl().bBakEnable, 1);
    QCOMPARE(r.Marks(), QStringList{QStringLiteral("нагрев")});

    // The column warms: the program goes on to the stabilisation by itself.
    for (int i = 0; i < 3000 && r.Run()->StageIndex() == 0; ++i) r.Tick();
    QCOMPARE(r.Run()->StageIndex(), 1);
    QCOMPARE(r.w->StageLabel()->text(), QStringLiteral("2 из 4 — стабилизация"));
    QVERIFY2(r.w->ProgressLabel()->text().contains(QStringLiteral(", в полосе ")),
             qPrintable(r.w->ProgressLabel()->text()));
    QCOMPARE(r.Marks(), (QStringList{QStringLiteral("нагрев"), QStringLiteral("стабилизация")}));
    r.Tick(5);
    QVERIFY(r.w->ElapsedLabel()->text().startsWith(QStringLiteral("0:0")));

    // The operator takes it on to the heads: the valve opens and the volume grows.
    QTest::mouseClick(r.w->NextButton(), Qt::LeftButton);
    QCOMPARE(r.w->StageLabel()->text(), QStringLiteral("3 из 4 — головы"));
    // (Bresenham's first period of the new length begins once the old one has run out.)
    for (int i = 0; i < 400 && r.Run()->StageVolumeMl(2) < 5.0; ++i) r.Tick();
    QVERIFY(r.Run()->Valve());
    QCOMPARE(r.dlg->Ctl().bSlivEnable, 1);
    const double drawn = r.Run()->StageVolumeMl(2);
    QVERIFY(drawn >= 5.0);
    QVERIFY2(r.w->VolumesLabel()->text().startsWith(
                 QStringLiteral("головы %1 мл").arg(drawn, 0, 'f', 1)),
             qPrintable(r.w->VolumesLabel()->text()));

    // Hold: the valve closes and nothing more is drawn; resume opens it again.
    QTest::mouseClick(r.w->HoldButton(), Qt::LeftButton);
    QCOMPARE(r.Run()->GetState(), ProgramRunner::State::Holding);
    QCOMPARE(r.w->HoldButton()->text(), QStringLiteral("Продолжить"));
    r.Tick(5);
    QCOMPARE(r.dlg->Ctl().bSlivEnable, 0);
    QCOMPARE(r.Run()->StageVolumeMl(2), drawn);
    QVERIFY(r.w->StateLabel()->text().startsWith(QStringLiteral("пауза 0:0")));
    QTest::mouseClick(r.w->HoldButton(), Qt::LeftButton);
    QCOMPARE(r.Run()->GetState(), ProgramRunner::State::Running);
    QCOMPARE(r.w->HoldButton()->text(), QStringLiteral("Пауза"));
    r.Tick(3);
    QCOMPARE(r.dlg->Ctl().bSlivEnable, 1);
    QVERIFY(r.Run()->StageVolumeMl(2) > drawn);

    // The end: heater and valve off, the box confirms both at 0.
    QTest::mouseClick(r.w->EndButton(), Qt::LeftButton);
    QCOMPARE(r.Run()->GetState(), ProgramRunner::State::Ended);
    const SwitchOffResult& off = r.Run()->SwitchOffDone();
    QCOMPARE(off.Channels.size(), std::size_t(2));
    QVERIFY(off.AllConfirmed() && !off.bInterrupted);
    QCOMPARE(r.dlg->Ctl().bBakEnable, 0);
    QCOMPARE(r.dlg->Ctl().bSlivEnable, 0);
    QCOMPARE(r.w->StateLabel()->text(), QStringLiteral("окончена: закончена оператором"));
    QVERIFY2(r.w->MessageLabel()->text().endsWith(QStringLiteral("channels=confirmed")),
             qPrintable(r.w->MessageLabel()->text()));
    QVERIFY(r.w->StartButton()->isEnabled() && !r.w->EndButton()->isEnabled());
    QCOMPARE(r.Marks().last(), QStringLiteral("стоп: закончена оператором"));
    // What the box drives now: nothing on either channel, tick after tick.
    r.Tick(3);
    QCOMPARE(r.dlg->Ctl().LastTickRecord().PowBakRead, 0);
    QCOMPARE(r.dlg->Ctl().LastTickRecord().PowColRead, 0);
    QCOMPARE(r.dlg->Ctl().bBakEnable, 0);

    // The chart draws a line per stage change with its name.
    r.dlg->OnCharts();
    ChartWindow* chart = r.dlg->Charts();
    chart->SetSpan(0);
    QStringList names;
    for (const ChartWindow::StageLine& l : chart->StageLines()) names << l.text;
    QCOMPARE(names,
             (QStringList{QStringLiteral("нагрев"), QStringLiteral("стабилизация"),
                          QStringLiteral("головы"), QStringLiteral("стоп: закончена оператором")}));
}

// Unticking "Вкл" during the heads: the program ends at once, heater and valve confirmed off.
void ProgramDlgTest::MonitoringSwitchedOffEndsItWithTheChannelsConfirmedOff() {
    Rig r;
    r.Monitoring();
    QTest::mouseClick(r.w->StartButton(), Qt::LeftButton);
    QVERIFY(r.Run() && r.Run()->Active());
    QTest::mouseClick(r.w->NextButton(), Qt::LeftButton);
    QTest::mouseClick(r.w->NextButton(), Qt::LeftButton);
    QCOMPARE(r.w->StageLabel()->text(), QStringLiteral("3 из 4 — головы"));
    r.Tick(3);
    QCOMPARE(r.dlg->Ctl().bBakEnable, 1);
    QCOMPARE(r.dlg->Ctl().bSlivEnable, 1);
    QTest::mouseClick(r.Ctl<QCheckBox>(IDC_MONITOR), Qt::LeftButton);
    r.Tick();
    QCOMPARE(r.Run()->GetState(), ProgramRunner::State::Ended);
    QCOMPARE(r.Run()->EndReason(), std::string("monitoring-off"));
    QVERIFY(r.Run()->EndedByFault());
    const SwitchOffResult& off = r.Run()->SwitchOffDone();
    QCOMPARE(off.Channels.size(), std::size_t(2));
    QVERIFY(off.AllConfirmed());
    QCOMPARE(r.dlg->Ctl().bBakEnable, 0);
    QCOMPARE(r.dlg->Ctl().bSlivEnable, 0);
    QCOMPARE(r.w->StateLabel()->text(), QStringLiteral("окончена: мониторинг выключен"));
    QCOMPARE(r.Marks().last(), QStringLiteral("стоп: мониторинг выключен"));
}

QTEST_MAIN(ProgramDlgTest)
#include "ProgramDlgTest.moc"
