// The "Автонастройка..." buttons and the "Автонастройка" window, offscreen, over the simulated
// column on a virtual clock (the test steps the ticks itself).
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>

#include "settings/ProfileStore.h"
#include "tests/support/SimBoxLine.h"
#include "ui/AutoTuneDlg.h"
#include "ui/MainDlg.h"

class AutoTuneDlgTest : public QObject {
    Q_OBJECT
private slots:
    void ButtonFollowsTheLoopAndApplyWritesTheRegulator();
    void UntickingTheLoopAbortsAndKeepsTheCoefficients();
    void StartedRightAfterTheLoopItWaitsForTheValueToSettle();
    void TheRuleChosenIsShownWithTheModelAndApplied();
};

namespace {

struct Rig : SimBoxLine {
    Rig() : SimBoxLine(Config(SimStart::Reflux)) {
        dlg = std::make_unique<MainDlg>(profile, hrd.get());
        dlg->SetMonitorPeriod(24 * 3600 * 1000);  // the test ticks
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
    }
    template <class W>
    W* Ctl(int id) const {
        return qobject_cast<W*>(dlg->Control(id));
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            dlg->Ctl().MonitorTick(kMonitorTimerId);
            sim->AdvanceMs(kMonitorPeriodMs);
        }
    }
    // Heater in pressure mode at the normal load's pressure, switched on, monitoring running a
    // few minutes.
    void PressureLoopRunning() {
        Ctl<QComboBox>(IDC_BAK_MODE)->setCurrentIndex(2);
        Ctl<QLineEdit>(IDC_BAK_PARAM)->setText(QStringLiteral("1600"));
        QTest::mouseClick(Ctl<QCheckBox>(IDC_BAK_ENABLE), Qt::LeftButton);
        QTest::mouseClick(Ctl<QCheckBox>(IDC_MONITOR), Qt::LeftButton);
        Tick(300);
        QCoreApplication::processEvents();
        QVERIFY(dlg->Ctl().bMonitoring && dlg->Ctl().bBakEnable);
    }
    AutoTuneButtons& Tuning() { return dlg->AutoTuning(); }

    std::unique_ptr<MainDlg> dlg;
};

}  // namespace

void AutoTuneDlgTest::ButtonFollowsTheLoopAndApplyWritesTheRegulator() {
    Rig r;
    QPushButton* bak = r.Tuning().Button(Loop::Heater);
    QPushButton* clap = r.Tuning().Button(Loop::DrawOff);
    QCOMPARE(bak->text(), QStringLiteral("Автонастройка..."));
    QVERIFY(!bak->isEnabled());  // monitoring off
    r.PressureLoopRunning();
    QVERIFY(bak->isEnabled());
    QVERIFY(!clap->isEnabled());  // the draw-off is not in use

    QTest::mouseClick(bak, Qt::LeftButton);
    AutoTuneDlg* w = r.Tuning().Window();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(!w->isModal());
    QCOMPARE(w->windowTitle(), QStringLiteral("Автонастройка"));
    QVERIFY(w->AbortButton()->isEnabled());
    QVERIFY(!w->ApplyButton()->isEnabled());
    QVERIFY(!bak->isEnabled());  // one experiment at a time
    for (int i = 0; i < 6600 && w->Tune().Running(); ++i) r.Tick();
    QVERIFY2(w->Tune().Done(), w->Result()->text().toUtf8());
    QVERIFY(w->Progress()->text().startsWith(QStringLiteral("Полупериодов: ")));
    QVERIFY(w->Result()->text().contains(QStringLiteral("Предложенные")));
    QVERIFY(w->ApplyButton()->isEnabled() && w->RefuseButton()->isEnabled());
    QVERIFY(!w->AbortButton()->isEnabled());
    QCOMPARE(r.dlg->Ctl().PBak_Pid.K_Prop, 10.0);  // not before "Применить"
    QCOMPARE(r.dlg->Ctl().PBak_Pid.bAntiWindup, 0);
    const PidCoefficients p = w->Tune().Proposed();
    QVERIFY2(w->Result()->text().contains(
                 QStringLiteral("Фильтр измерения, тактов      0   %1").arg(p.dFilterT, 4, 'g', 4)),
             w->Result()->text().toUtf8());
    QTest::mouseClick(w->ApplyButton(), Qt::LeftButton);
    QCOMPARE(r.dlg->Ctl().PBak_Pid.K_Prop, p.K_Prop);
    QCOMPARE(r.dlg->Ctl().PBak_Pid.K_Int, p.K_Int);
    QCOMPARE(r.dlg->Ctl().PBak_Pid.K_Dif, 0.0);
    QCOMPARE(r.dlg->Ctl().PBak_Pid.bAntiWindup, 1);
    QVERIFY(p.dFilterT > 0.0);  // the pressure's measurement filter, applied with the rest
    QCOMPARE(r.dlg->Ctl().PBak_Pid.dFilterT, p.dFilterT);
    QVERIFY(!w->isVisible());
    r.Tick();
    QVERIFY(bak->isEnabled());
}

void AutoTuneDlgTest::UntickingTheLoopAbortsAndKeepsTheCoefficients() {
    Rig r;
    r.PressureLoopRunning();
    QTest::mouseClick(r.Tuning().Button(Loop::Heater), Qt::LeftButton);
    AutoTuneDlg* w = r.Tuning().Window();
    QVERIFY(w && w->Tune().Running());
    r.Tick(20);
    // The main window stays usable: unticking the heater ends the experiment.
    QTest::mouseClick(r.Ctl<QCheckBox>(IDC_BAK_ENABLE), Qt::LeftButton);
    r.Tick();
    QVERIFY(w->Tune().Aborted());
    QVERIFY(w->Result()->text().startsWith(QStringLiteral("Прервана: контур выключен")));
    QVERIFY(!w->ApplyButton()->isEnabled());
    QCOMPARE(r.dlg->Ctl().PBak_Pid.K_Prop, 10.0);
    QCOMPARE(r.dlg->Ctl().pRelay, nullptr);
    QVERIFY(!r.Tuning().Button(Loop::Heater)->isEnabled());
}

// Pressed right after the loop is switched on (the pressure still far from its setpoint): the
// window waits, as the terminal's run does, with the regulator in charge, and then tunes.
void AutoTuneDlgTest::StartedRightAfterTheLoopItWaitsForTheValueToSettle() {
    Rig r;
    r.Ctl<QComboBox>(IDC_BAK_MODE)->setCurrentIndex(2);
    r.Ctl<QLineEdit>(IDC_BAK_PARAM)->setText(QStringLiteral("1900"));
    QTest::mouseClick(r.Ctl<QCheckBox>(IDC_BAK_ENABLE), Qt::LeftButton);
    QTest::mouseClick(r.Ctl<QCheckBox>(IDC_MONITOR), Qt::LeftButton);
    r.Tick(2);
    QCoreApplication::processEvents();
    QTest::mouseClick(r.Tuning().Button(Loop::Heater), Qt::LeftButton);
    AutoTuneDlg* w = r.Tuning().Window();
    QVERIFY(w && w->Tune().Running());
    QVERIFY(w->Tune().Settling());
    QCOMPARE(w->Result()->text(), QStringLiteral("ожидание установления…"));
    QVERIFY(w->AbortButton()->isEnabled());
    r.Tick(30);
    QVERIFY(w->Tune().Settling());
    QCOMPARE(r.dlg->Ctl().pRelay, nullptr);  // the regulator keeps the loop meanwhile
    for (int i = 0; i < 6600 && w->Tune().Settling(); ++i) r.Tick();
    QVERIFY2(w->Tune().RelayStarted(), w->Result()->text().toUtf8());
    QVERIFY(w->Progress()->text().contains(QStringLiteral("Шум: ")));
    for (int i = 0; i < 6600 && w->Tune().Running(); ++i) r.Tick();
    QVERIFY2(w->Tune().Done(), w->Result()->text().toUtf8());
}

// The rule: the loop's own (AMIGO from the model for the heater) until another is chosen, which
// the result, the proposal and "Применить" then follow; the identified model and the noise over
// the experiment are shown.
void AutoTuneDlgTest::TheRuleChosenIsShownWithTheModelAndApplied() {
    Rig r;
    r.PressureLoopRunning();
    QTest::mouseClick(r.Tuning().Button(Loop::Heater), Qt::LeftButton);
    AutoTuneDlg* w = r.Tuning().Window();
    QVERIFY(w);
    QCOMPARE(w->RuleBox()->currentText(), QStringLiteral("amigo"));
    QCOMPARE(w->RuleBox()->count(), 5);
    for (int i = 0; i < 6600 && w->Tune().Running(); ++i) r.Tick();
    QVERIFY2(w->Tune().Done(), w->Result()->text().toUtf8());
    const ProcessModel m = w->Tune().Model();
    QVERIFY(m.Valid());
    QVERIFY2(w->Result()->text().contains(QStringLiteral("Правило: amigo")),
             w->Result()->text().toUtf8());
    QVERIFY(w->Result()->text().contains(QStringLiteral("Модель: K=%1 L=%2 с T=%3 с")
                                             .arg(QString::number(m.K, 'g', 4))
                                             .arg(QString::number(m.L, 'f', 1))
                                             .arg(QString::number(m.T, 'f', 1))));
    QVERIFY(w->Tune().RelayNoise() > 0);
    QVERIFY(
        w->Result()->text().contains(QStringLiteral("Шум за ожидание и реле: %1")
                                         .arg(QString::number(w->Tune().RelayNoise(), 'g', 4))));
    const PidCoefficients amigo = w->Tune().Proposed();
    QCOMPARE(amigo.K_Prop, w->Tune().Tuner().ProposedBy(TuneRule::Amigo).K_Prop);
    w->RuleBox()->setCurrentIndex(w->RuleBox()->findText(QStringLiteral("tyreus-luyben")));
    QVERIFY(w->Result()->text().contains(QStringLiteral("Правило: tyreus-luyben")));
    const PidCoefficients tl = w->Tune().Tuner().ProposedBy(TuneRule::TyreusLuyben);
    QVERIFY(tl.K_Int != amigo.K_Int);
    QVERIFY(w->Result()->text().contains(QString::number(tl.K_Int, 'g', 4)));
    QCOMPARE(r.dlg->Ctl().PBak_Pid.K_Prop, 10.0);  // not before "Применить"
    QTest::mouseClick(w->ApplyButton(), Qt::LeftButton);
    QCOMPARE(r.dlg->Ctl().PBak_Pid.K_Prop, tl.K_Prop);
    QCOMPARE(r.dlg->Ctl().PBak_Pid.K_Int, tl.K_Int);
}

QTEST_MAIN(AutoTuneDlgTest)
#include "AutoTuneDlgTest.moc"
