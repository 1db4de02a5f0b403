// The README's pictures of a run program: the main window and the window "Программа" during the
// body, and the chart of the whole run with its stages marked, on the simulated column (a cold
// 30 L charge at 40 %, seed 1, on the virtual clock, the profile's default cuts).
//   program_shots [--lang ru|en] DIR
// writes DIR/kr52.png, DIR/program.png and DIR/program-chart.png (with --lang en: kr52-en.png,
// program-en.png, program-chart-en.png). scripts/screenshots runs it under Xvfb.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <memory>

#include "device/Kr52hrd.h"
#include "device/RS232.h"
#include "program/ProgramRunner.h"
#include "settings/ProfileStore.h"
#include "sim/SimSerialDriver.h"
#include "ui/ChartWindow.h"
#include "ui/Language.h"
#include "ui/MainDlg.h"
#include "ui/ProgramDlg.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    UiLanguage language = UiLanguage::Russian;
    if (args.size() >= 2 && args[0] == QStringLiteral("--lang")) {
        language = ParseLanguage(args[1]).value_or(UiLanguage::Russian);
        args = args.mid(2);
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: program_shots [--lang ru|en] DIR\n");
        return 2;
    }
    InstallLanguage(app, language);
    const QString suffix = language == UiLanguage::English ? QStringLiteral("-en") : QString();
    const QDir dir(args[0]);

    SimConfig cfg;
    cfg.start = SimStart::Cold;
    cfg.iBaud = 0;
    cfg.iSeed = 1;
    std::string error;
    auto drv = SimSerialDriver::Create(cfg, error, /*virtualClock=*/true);
    if (!drv) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    SimSerialDriver* sim = drv.get();
    MemoryProfileStore profile;
    RS232 port(profile, std::move(drv));
    port.bSaveDisabled = true;
    Kr52hrd hrd(&port);
    MainDlg dlg(profile, &hrd);
    dlg.SetSimulated(true);
    dlg.SetMonitorPeriod(24 * 3600 * 1000);  // ticked here, back to back
    Controller& c = dlg.Ctl();
    const auto t0 = std::chrono::system_clock::time_point(std::chrono::seconds(1766390400));
    c.ClockNow = [&] {
        return t0 + std::chrono::milliseconds(static_cast<long long>(sim->NowMs()));
    };
    dlg.show();
    auto tick = [&] {
        c.MonitorTick(kMonitorTimerId);
        sim->AdvanceMs(kMonitorPeriodMs);
        QCoreApplication::processEvents();
    };
    qobject_cast<QCheckBox*>(dlg.Control(IDC_MONITOR))->click();
    for (int i = 0; i < 3; ++i) tick();
    dlg.OnProgram();
    ProgramDlg* w = dlg.ProgramWindow();
    w->Choice()->setCurrentIndex(w->Choice()->findText(QStringLiteral("default")));
    w->StartButton()->click();
    ProgramRunner* run = dlg.Program();
    if (!run || !run->Active()) {
        std::fprintf(stderr, "not started: %s\n", qPrintable(w->MessageLabel()->text()));
        return 1;
    }
    bool shot = false;
    for (long n = 0; run->Active() && n < 100000; ++n) {
        tick();
        const ProgramStage& s = run->Program().Stages[std::size_t(run->StageIndex())];
        if (!shot && s.Kind == StageKind::Body && run->StageElapsedS() > 2 * 3600 && run->Valve()) {
            shot = true;
            w->adjustSize();
            dlg.grab().save(dir.filePath(QStringLiteral("kr52%1.png").arg(suffix)));
            w->grab().save(dir.filePath(QStringLiteral("program%1.png").arg(suffix)));
        }
    }
    // A little of what follows the end.
    for (int i = 0; i < 600; ++i) tick();
    std::printf("%s\n", run->Summary().c_str());
    // The chart at the size of the README's other chart.
    profile.WriteProfileInt("Chart", "iWidth", 1120);
    profile.WriteProfileInt("Chart", "iHeight", 720);
    dlg.OnCharts();
    ChartWindow* chart = dlg.Charts();
    chart->SetSpan(0);
    // Laid out and painted at its new size.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    chart->grab().save(dir.filePath(QStringLiteral("program-chart%1.png").arg(suffix)));
    return shot && run->Completed() ? 0 : 1;
}
